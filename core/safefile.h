// Reading and replacing small files without following links or waiting on
// anything that is not a regular file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace horavox::core {

// The whole file when it is a regular file of at most maxBytes (a link to one
// is followed). Otherwise nullopt, with the reason in *why; a missing file
// gives nullopt with *why empty. Never waits: a FIFO or a device is refused.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, QString *why);

// Replaces path as a whole with bytes: a new file in the same folder, renamed
// over the old one, so the old file or the whole new one is there whatever
// happens. Refuses, with the reason in *why, when path is a symbolic link or
// anything but a regular file: a file is never written through a link.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *why);

} // namespace horavox::core
