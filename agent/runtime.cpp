#include "agent/runtime.h"

#include "agent/characterfile.h"
#include "agent/runtimecharacter.h"

#include <QElapsedTimer>

namespace horavox::agent {

class RuntimePrivate
{
public:
    explicit RuntimePrivate(Runtime::Options o) : options(std::move(o))
    {
        if (!options.elapsedMs) {
            elapsed.start();
            options.elapsedMs = [this] { return elapsed.elapsed(); };
        }
        if (options.searchDirs.isEmpty())
            options.searchDirs = characterSearchDirs();
    }

    Runtime::Options options;
    QElapsedTimer elapsed;
};

namespace {

class RuntimeControl final : public Control
{
public:
    RuntimeControl(RuntimePrivate &runtime, const QString &objectName) : m_runtime(runtime)
    {
        setObjectName(objectName);
    }

protected:
    std::shared_ptr<Character> createCharacter(const QString &id, const QString &file,
                                               QString *error) override
    {
        const QString path = findCharacterFile(file, m_runtime.options.searchDirs);
        if (path.isEmpty()) {
            *error = QStringLiteral("%1: no such character file in %2")
                         .arg(file, m_runtime.options.searchDirs.join(QLatin1Char(':')));
            return {};
        }
        LoadResult loaded = loadCharacterFile(path);
        if (!loaded.data) {
            *error = loaded.error;
            return {};
        }
        CharacterServices services;
        services.elapsedMs = m_runtime.options.elapsedMs;
        return std::make_shared<RuntimeCharacter>(id, std::move(*loaded.data), std::move(services));
    }

    void showPropertySheet(bool) override {}

private:
    RuntimePrivate &m_runtime;
};

} // namespace

Runtime::Runtime(QObject *parent) : Runtime(Options{}, parent) {}

Runtime::Runtime(Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<RuntimePrivate>(std::move(options)))
{
}

Runtime::~Runtime() = default;

std::unique_ptr<Control> Runtime::createControl(const QString &objectName)
{
    return std::make_unique<RuntimeControl>(*d, objectName);
}

void Runtime::beep() {}

} // namespace horavox::agent
