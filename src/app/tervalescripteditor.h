#pragma once

#include <QWidget>

class QPushButton;
class ScriptTable;

// The launcher: the start-up window and the only way into the editor. Keeps nothing between
// clicks; closing it ends the program.
class TervaleScriptEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TervaleScriptEditor(ScriptTable &table, QWidget *parent = nullptr);

    QPushButton *const EditScript;

    void EditScript_Click();

private:
    ScriptTable &m_table;
};
