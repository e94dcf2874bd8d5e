#include "agent/runtime.h"

#include "agent/characterfile.h"
#include "agent/optionswindow.h"
#include "agent/runtimecharacter.h"
#include "agent/runtimeshared.h"

#include <QApplication>
#include <QElapsedTimer>

namespace horavox::agent {

class RuntimePrivate
{
public:
    explicit RuntimePrivate(Runtime::Options o)
    {
        if (!o.elapsedMs) {
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            o.elapsedMs = [timer] { return timer->elapsed(); };
        }
        if (o.searchDirs.isEmpty())
            o.searchDirs = characterSearchDirs();
        shared = std::make_shared<RuntimeShared>(std::move(o.elapsedMs), std::move(o.searchDirs),
                                                 o.settings, o.soundOutput);
    }

    std::shared_ptr<RuntimeShared> shared;
};

namespace {

class RuntimeControl final : public Control
{
public:
    RuntimeControl(std::shared_ptr<RuntimeShared> shared, const QString &objectName)
        : m_shared(std::move(shared))
    {
        setObjectName(objectName);
    }

protected:
    std::shared_ptr<Character> createCharacter(const QString &id, const QString &file,
                                               QString *error) override
    {
        // A path is loaded as given, so that the loader names what is wrong with it.
        const QString path = file.contains(QLatin1Char('/')) ? file : findCharacterFile(file, m_shared->searchDirs);
        if (path.isEmpty()) {
            *error = QStringLiteral("%1: no such character file in %2")
                         .arg(file, m_shared->searchDirs.join(QLatin1Char(':')));
            return {};
        }
        LoadResult loaded = loadCharacterFile(path);
        if (!loaded.data) {
            *error = loaded.error;
            return {};
        }
        return std::make_shared<RuntimeCharacter>(id, std::move(*loaded.data), m_shared);
    }

    void showPropertySheet(bool visible) override
    {
        if (visible)
            m_shared->showOptions();
        else
            m_shared->hideOptions();
    }

private:
    std::shared_ptr<RuntimeShared> m_shared;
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
    return std::make_unique<RuntimeControl>(d->shared, objectName);
}

void Runtime::beep()
{
    const AgentSettings &s = d->shared->settings.get();
    if (!d->shared->sound.playDetached(beepTone(), linearVolume(std::max(s.volume, 40))))
        QApplication::beep();
}

void Runtime::addOptionsPage(const OptionsPage &page)
{
    d->shared->optionsPages.append(page);
}

QWidget *Runtime::optionsWindow() const
{
    return d->shared->optionsWindow();
}

} // namespace horavox::agent
