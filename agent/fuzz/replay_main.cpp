// Runs the fuzz entry over every file of a corpus, without libFuzzer.
// Files named ok-* must load, bad-* must be refused; others only must not crash.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "agent/fuzz/fuzzinput.h"

#include <cstdint>
#include <cstdio>

// These two functions are defined in fuzz_characterfile.cpp without a header, so they are declared
// here by hand. The C linkage must match or the program does not link.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    // This must come first: it creates the application object that drawing text needs, and Qt
    // takes its own options out of argv before the directory is read from it.
    LLVMFuzzerInitialize(&argc, &argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(HORAVOX_CORPUS_DIR);
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
    int failures = 0;
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "FAIL %s: cannot read\n", qPrintable(info.fileName()));
            ++failures;
            continue;
        }
        const QByteArray bytes = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        // The entry returns no result, so the bytes are parsed again to learn whether they loaded.
        // A broken invariant aborts inside the entry, and then neither this file's line nor the
        // totals are printed.
        const auto result = horavox::agent::parseFuzzInput(bytes);
        const QString name = info.fileName();
        const bool wrong = (name.startsWith(QLatin1String("ok-")) && !result.data)
                           || (name.startsWith(QLatin1String("bad-")) && result.data);
        std::printf("%s %s: %s\n", wrong ? "FAIL" : "ok  ", qPrintable(name),
                    result.data ? "loads" : qPrintable(result.error));
        failures += wrong;
    }
    std::printf("%lld files, %d failures\n", static_cast<long long>(files.size()), failures);
    // A missing or empty directory gives an empty list and fails too, so a wrong path cannot pass
    // for a clean run.
    return files.isEmpty() || failures ? 1 : 0;
}
