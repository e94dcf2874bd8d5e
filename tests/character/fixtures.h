// Small character files for the character host's tests.
#pragma once

#include <QByteArray>
#include <QString>

namespace horavox::test {

// A valid character file for the loader: one rectangle, one pose.
QByteArray characterFileBytes(const QString &name);
// Writes bytes to dir/fileName, making dir; returns the path, empty on failure.
QString writeFile(const QString &dir, const QString &fileName, const QByteArray &bytes);
QByteArray readFile(const QString &path);

} // namespace horavox::test
