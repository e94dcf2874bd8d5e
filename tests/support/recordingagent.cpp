/*
 * Carries out character requests as small effects on plain fields and collects the trace by taking
 * over Qt's message handler. Shows, moves, plays and speech pass through enqueue(), which runs the
 * effect at once or holds it for finishRequests(); a stop empties that queue instead. Living
 * controls share one list, through which the static handler reaches them.
 */
#include "recordingagent.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace horavox::test {

namespace {
QList<RecordingControl *> g_controls;
}

RecordingCharacter::RecordingCharacter(const QString &id, RecordingControl &control)
    : agent::Character(id), m_control(control)
{
}

QString RecordingCharacter::Description() const
{
    return QStringLiteral("A test character called %1.").arg(id());
}

agent::Status RecordingCharacter::enqueue(std::function<void()> effect)
{
    // Read anew for each request: once the flag is cleared, a new request runs at once, even ahead
    // of those still waiting.
    if (m_control.queueRequests)
        m_queue.append(std::move(effect));
    else
        effect();
    return {};
}

void RecordingCharacter::finishRequests()
{
    // With nothing waiting, requestsDone() is not emitted.
    if (m_queue.isEmpty())
        return;
    while (!m_queue.isEmpty())
        m_queue.takeFirst()();
    Q_EMIT requestsDone();
}

agent::Status RecordingCharacter::doShow()
{
    return enqueue([this] { m_shown = true; });
}

agent::Status RecordingCharacter::doHide()
{
    return enqueue([this] { m_shown = false; });
}

agent::Status RecordingCharacter::doMoveTo(int x, int y, int)
{
    // The heading changes at once, the position only when the effect runs: after a queued move to
    // (50, 20), screenRect() starts there while position() is still the old point.
    m_heading = QPoint(x, y);
    return enqueue([this, x, y] { m_position = QPoint(x, y); });
}

agent::Status RecordingCharacter::doStop()
{
    // Takes back the heading of moves about to be dropped, before listeners hear requestsDone().
    m_heading = m_position;
    if (m_queue.isEmpty())
        return {};
    m_queue.clear();
    Q_EMIT requestsDone();
    return {};
}

agent::Status RecordingCharacter::doPlay(const QString &animation)
{
    // A missing animation fails here and never enters the queue.
    for (const auto &missing : std::as_const(m_control.missingAnimations))
        if (missing.compare(animation, Qt::CaseInsensitive) == 0)
            return agent::Status::failure(QStringLiteral("no animation \"%1\"").arg(animation));
    // Even an empty effect takes a place in the queue, so pending() counts it.
    return enqueue([] {});
}

RecordingControl::RecordingControl(QObject *parent) : agent::Control(parent)
{
    // Qt drops debug lines of a disabled category before a message handler sees them.
    QLoggingCategory::setFilterRules(QStringLiteral("horavox.agent.debug=true"));
    // A second control must not install it again, or it would save handler() itself as the
    // previous one.
    if (g_controls.isEmpty())
        m_previous = qInstallMessageHandler(&RecordingControl::handler);
    g_controls.append(this);
}

RecordingControl::~RecordingControl()
{
    g_controls.removeAll(this);
    if (g_controls.isEmpty())
        qInstallMessageHandler(m_previous);
}

void RecordingControl::handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (qstrcmp(ctx.category, "horavox.agent") == 0) {
        for (auto *c : std::as_const(g_controls))
            c->m_trace.append(msg);
        // Trace lines end here and are not passed on.
        return;
    }
    if (!g_controls.isEmpty() && g_controls.first()->m_previous)
        g_controls.first()->m_previous(type, ctx, msg);
}

std::shared_ptr<RecordingCharacter> RecordingControl::recording(const QString &id) const
{
    return std::dynamic_pointer_cast<RecordingCharacter>(
        const_cast<RecordingControl *>(this)->Characters().Item(id));
}

std::shared_ptr<agent::Character> RecordingControl::createCharacter(const QString &id,
                                                                    const QString &file,
                                                                    QString *error)
{
    // "chars/a.acs" is compared as "a.acs", but the error gives the path as asked for.
    const QString bare = QFileInfo(file).fileName();
    for (const auto &missing : std::as_const(missingFiles)) {
        if (missing.compare(bare, Qt::CaseInsensitive) == 0) {
            *error = QStringLiteral("%1: no such character file").arg(file);
            return {};
        }
    }
    return std::make_shared<RecordingCharacter>(id, *this);
}

void RecordingControl::showPropertySheet(bool)
{
    ++propertySheetShown;
}

} // namespace horavox::test
