// Character files (".acs"): the data model and the loader.
// The format is documented in docs/character-format.md.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <optional>

namespace horavox::agent {

// One part of the artwork drawn in a frame: an element of the SVG by id,
// with an optional transform. The id "@mouth" stands for the current mouth shape.
struct PartRef
{
    QString id;
    double dx = 0, dy = 0;      // translation, frame pixels
    double rotate = 0;          // degrees, clockwise, about (cx, cy)
    double cx = 0, cy = 0;      // rotation and scale centre, frame pixels
    double scale = 1;
    double sx = 1, sy = 1;      // stretch along the part's own axes (negative mirrors), times scale
    double skew = 0;            // degrees: the part's vertical axis leans right, before it turns
    double opacity = 1;         // 0..1
};

// Where a part goes in its frame: stretched (sx, sy and scale), leant (skew),
// turned (rotate) about (cx, cy), then moved by (dx, dy).
QTransform partTransform(const PartRef &part);

struct Frame
{
    int durationMs = 100;
    QList<PartRef> parts;       // drawn in this order
    QString sound;              // built-in sound effect name, or empty
};

struct Animation
{
    QString name;               // as written in the file
    QList<Frame> frames;
    bool loop = false;          // loops while its request runs (speaking, moving)
};

struct Voice
{
    QString name = QStringLiteral("en");  // espeak-ng voice name
    int pitch = 50;                       // 0..99
    int rate = 175;                       // words per minute, 80..450
};

struct CharacterData
{
    QString name;
    QString description;
    QSize frameSize;            // pixels
    Voice voice;
    QByteArray svg;             // self-contained SVG document
    QMap<QString, QString> mouth;  // mouth shape ("closed", "open", "wide", "round") -> SVG id
    QList<Animation> animations;

    // Names compare without regard to case. Null when there is none.
    const Animation *animation(const QString &name) const;
};

struct LoadResult
{
    std::optional<CharacterData> data;
    QString error;              // precise reason when data is empty
};

// Largest file the loader reads.
inline constexpr qint64 kMaxCharacterFileBytes = 4 * 1024 * 1024;

// Parses and validates a whole file's bytes.
LoadResult parseCharacter(const QByteArray &bytes);
// Reads the file at path and parses it.
LoadResult loadCharacterFile(const QString &path);

// The folders searched for a bare file name, in order: HORAVOX_CHARACTERS
// (colon-separated), $XDG_DATA_HOME/Horavox/characters, the installed share
// folder, the build tree's characters folder.
QStringList characterSearchDirs();
// The user's own character folder ($XDG_DATA_HOME/Horavox/characters).
QString userCharacterDir();
// A name with a folder is returned as it is; a bare name is looked up in dirs,
// ignoring letter case. Empty when nothing matches.
QString findCharacterFile(const QString &file, const QStringList &dirs);

} // namespace horavox::agent
