// Writes classic version-2 character files (.acs), for tests and benchmarks:
// no classic file may be shipped, so we make our own from our characters.
#pragma once

#include "agent/characterfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace horavox::classic {

// The format's bit-stream compression (greedy matching; not the smallest output).
QByteArray compress(QByteArrayView data);

struct LocalizedName
{
    quint16 language = 0x0409;
    QString name;
    QString description;
};

struct WriteOptions
{
    bool compressImages = true;
    // Which reading of the voice flag the file follows: set means "voice off"
    // (what files are said to do) or "voice on" (the first description).
    bool voiceBitMeansDisabled = true;
    bool voice = true;            // write the voice block
    bool balloon = true;          // write the balloon block
    quint32 speed = 175;          // voice
    quint16 pitch = 120;
    quint16 gender = 2;           // 1 female, 2 male
    quint16 voiceLanguage = 0x0409;
    int transparentIndex = 255;
    QList<QRgb> palette;          // up to 256 colours
    QList<LocalizedName> names;   // empty: the character's own name in English
    QList<std::pair<QString, QStringList>> states;
};

// The character's images must be 8-bit indexed; its sounds are 16-bit mono PCM
// at 22050 Hz, written as WAV.
QByteArray write(const agent::CharacterData &character, const WriteOptions &options);

// Our own character, each frame drawn by the runtime's renderer and reduced to
// 256 colours: two images a frame, mouth overlays for frames that show the
// mouth, sounds for frames that have one, loops and exits as branches.
// With totalFrames above the frames it has, an animation "Filler" of frames
// with images of their own makes up the difference.
struct Converted
{
    agent::CharacterData data;
    WriteOptions options;
};
Converted fromOurs(const agent::CharacterData &ours, int totalFrames = 0);

} // namespace horavox::classic

namespace horavox::classic {

// A small hand-made character with one of everything: two-image frames,
// compressed images, branches, exit branches, a return animation, mouth
// overlays of both kinds, a sound and the states. 32x32 pixels, five colours with
// index 3 transparent, so its files stay a few kilobytes.
Converted tinyCharacter();

} // namespace horavox::classic
