#pragma once

// The editor's CompilerPreparationHandler: while a run waits for Wine's first preparation of its
// prefix, a modal box says so over the editor, with a busy bar, until it has ended or the run
// stops waiting for it.
void ShowCompilerPreparation(int descriptor, int milliseconds);
