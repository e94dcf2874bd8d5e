// How much of this process is in memory, read as the system counts it.
#pragma once

#include <QFile>
#include <QList>

#include <unistd.h>

namespace horavox::test {

// Resident memory of this process in KiB, or -1 where /proc cannot tell.
inline qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

} // namespace horavox::test
