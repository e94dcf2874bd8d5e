// A character file seen before it is chosen: its name, its description and a
// picture of it at rest. Files are read on a thread of their own, so that
// moving through a folder never stalls the dialog it sits in.
#pragma once

#include <QWidget>

class QLabel;

namespace horavox::agent {

class CharacterPreview : public QWidget
{
    Q_OBJECT
public:
    explicit CharacterPreview(QWidget *parent = nullptr);

    // Shows the file at path; an empty path or a folder shows nothing chosen.
    void showFile(const QString &path);

    QString path() const { return m_path; }
    // The file has been read (or found unreadable) and is shown.
    bool ready() const { return m_ready; }

Q_SIGNALS:
    void shown(const QString &path);

private:
    void clear(const QString &note);

    QString m_path;
    quint64 m_generation = 0;
    bool m_ready = true;
    QLabel *m_picture;
    QLabel *m_name;
    QLabel *m_description;
};

} // namespace horavox::agent
