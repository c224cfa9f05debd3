#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

class QTextStream;

// Runs `command` (program and arguments) in `env` with this program's stdin, stdout and stderr,
// while the event loop serves the simulated devices; `tick` runs every 250 ms meanwhile. SIGINT
// and SIGTERM caught by the signal watcher are passed on; a command that has not ended 15 s
// after that is killed. Returns the command's exit status, 128 + the signal that ended it, or
// 127 when it could not be started (said on `err`).
int runCommand(const QStringList &command, const QProcessEnvironment &env, const std::function<void()> &tick,
               QTextStream &err);
