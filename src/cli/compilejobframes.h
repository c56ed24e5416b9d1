#pragma once

#include "scriptcompile.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

// The frames between a command and its compile jobs: a 32-bit length (little-endian), then the
// QDataStream of a source (to the job) or of a ScriptCompile (from it).
namespace jobframes {

inline std::uint32_t length(const unsigned char head[4])
{
    return std::uint32_t(head[0]) | std::uint32_t(head[1]) << 8 | std::uint32_t(head[2]) << 16
        | std::uint32_t(head[3]) << 24;
}

template <typename Write> QByteArray framed(Write write)
{
    QByteArray frame(4, '\0');
    {
        QDataStream out(&frame, QIODevice::Append);
        write(out);
    }
    const auto size = std::uint32_t(frame.size() - 4);
    for (int i = 0; i < 4; ++i)
        frame[i] = char(size >> (8 * i));
    return frame;
}

inline QByteArray frame(const QString &source)
{
    return framed([&](QDataStream &out) { out << source; });
}

inline QByteArray frame(const ScriptCompile &compile)
{
    return framed([&](QDataStream &out) {
        out << qint32(compile.result) << compile.bytes << compile.problem.line.has_value()
            << qint64(compile.problem.line.value_or(0)) << compile.problem.message;
    });
}

// The bodies, after the length.
inline QString source(const QByteArray &body)
{
    QDataStream in(body);
    QString source;
    in >> source;
    return source;
}

inline bool compile(const QByteArray &body, ScriptCompile &compile)
{
    QDataStream in(body);
    qint32 result = 0;
    bool hasLine = false;
    qint64 line = 0;
    in >> result >> compile.bytes >> hasLine >> line >> compile.problem.message;
    compile.result = ScriptCompile::Result(result);
    compile.problem.line = hasLine ? std::optional<qint64>(line) : std::nullopt;
    return in.status() == QDataStream::Ok;
}

} // namespace jobframes
