// Packing a character: its source manifest and SVG joined into the bytes of one
// .acs file. The manifest is described in characters/README.md: a rig of slots
// (drawn in order, each showing one SVG element, turning about a pivot and
// following a parent slot) and animations as keyframes over it, which are
// tweened here into explicit frames. Rig transforms are composed down the
// slots and written per part in the file's form (move, then turn and scale
// about a centre), so the runtime needs to know nothing about the rig.

#include "characterpack.h"

#include "agent/characterfile.h"
#include "agent/characterfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

using horavox::agent::PartRef;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString &why)
{
    throw Failure(why.toStdString());
}

struct Xf
{
    double dx = 0, dy = 0, rotate = 0, scale = 1, sx = 1, sy = 1, skew = 0, opacity = 1;
    bool operator==(const Xf &) const = default;
};

// Slots that follow no other slot follow the whole figure, unless detached
// (effects that keep still while the figure grows or shrinks).
constexpr int kRoot = -1, kDetached = -2;

struct Slot
{
    QString name;
    QString restId;
    int parent = -1;  // index of an earlier slot, kRoot or kDetached
    QPointF pivot;
    QPointF offset;   // moves the slot's artwork before any animation
    int lag = 0;      // ms by which it trails the turning of what carries it
    double drag = 1;  // how much of that turning it trails (0..1.5)
};

struct Rig
{
    QList<Slot> bones;
    QPointF rootPivot;
    int maxLag = 0;

    int find(const QString &name) const
    {
        for (int i = 0; i < bones.size(); ++i)
            if (bones[i].name == name)
                return i;
        return -1;
    }
};

struct Pose
{
    Xf root;
    QList<Xf> xf;
    QStringList ids;
};

struct Key
{
    int t = 0;
    int hold = 100;
    QString ease;
    QString sound;
    Pose pose;
};

QString readText(const QString &path);

QJsonObject readJsonObject(const QString &path)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(readText(path).toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        fail(QStringLiteral("%1: not a JSON object (%2 at offset %3)")
                 .arg(path, err.errorString()).arg(err.offset));
    return doc.object();
}

QPointF readPoint(const QJsonValue &v, const QString &where)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble())
        fail(QStringLiteral("%1: expected [x, y]").arg(where));
    return {a[0].toDouble(), a[1].toDouble()};
}

Rig readRig(const QJsonObject &manifest)
{
    Rig rig;
    rig.rootPivot = readPoint(manifest.value(u"root"), QStringLiteral("root"));
    const QJsonArray bones = manifest.value(u"rig").toArray();
    if (bones.isEmpty())
        fail(QStringLiteral("rig: no bones"));
    for (int i = 0; i < bones.size(); ++i) {
        const QString where = QStringLiteral("rig[%1]").arg(i);
        const QJsonObject o = bones[i].toObject();
        Slot s;
        s.name = o.value(u"slot").toString();
        if (s.name.isEmpty() || s.name == u"root" || rig.find(s.name) >= 0)
            fail(where + QStringLiteral(": missing, reserved or repeated slot name"));
        s.restId = o.value(u"id").toString(s.name);
        const QString parent = o.value(u"parent").toString();
        if (parent == u"-") {
            s.parent = kDetached;
        } else if (!parent.isEmpty()) {
            s.parent = rig.find(parent);
            if (s.parent < 0)
                fail(QStringLiteral("%1: parent \"%2\" is not an earlier slot").arg(where, parent));
        }
        s.pivot = o.contains(u"pivot") ? readPoint(o.value(u"pivot"), where + u".pivot"_s)
                                       : rig.rootPivot;
        if (o.contains(u"offset"))
            s.offset = readPoint(o.value(u"offset"), where + u".offset"_s);
        s.lag = o.value(u"lag").toInt(0);
        s.drag = o.value(u"drag").toDouble(1);
        if (s.lag < 0 || s.lag > 1000 || s.drag < 0 || s.drag > 1.5)
            fail(where + QStringLiteral(": lag is 0..1000 ms, drag 0..1.5"));
        rig.maxLag = std::max(rig.maxLag, s.lag);
        rig.bones.append(s);
    }
    return rig;
}

Pose restPose(const Rig &rig)
{
    Pose p;
    for (const Slot &s : rig.bones) {
        p.xf.append(Xf{});
        p.ids.append(s.restId);
    }
    return p;
}

Xf readXf(const QJsonObject &o, const QString &where)
{
    Xf x;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        if (k == u"id")
            continue;
        if (!it->isDouble())
            fail(QStringLiteral("%1.%2: not a number").arg(where, k));
        const double v = it->toDouble();
        if (k == u"dx") x.dx = v;
        else if (k == u"dy") x.dy = v;
        else if (k == u"rotate") x.rotate = v;
        else if (k == u"scale") x.scale = v;
        else if (k == u"sx") x.sx = v;
        else if (k == u"sy") x.sy = v;
        else if (k == u"skew") x.skew = v;
        else if (k == u"opacity") x.opacity = v;
        else fail(QStringLiteral("%1.%2: unknown field").arg(where, k));
    }
    return x;
}

// Keys start from (and reset to) the rest pose, or from the pose another
// animation ends in (base): then they move the figure from there.
QList<Key> readKeys(const Rig &rig, const QJsonArray &arr, const QString &where, const Pose &base)
{
    if (arr.isEmpty())
        fail(where + QStringLiteral(".keys: empty"));
    Pose rest = restPose(rig);
    rest.ids = base.ids;
    QList<Key> keys;
    for (int i = 0; i < arr.size(); ++i) {
        const QString kw = QStringLiteral("%1.keys[%2]").arg(where).arg(i);
        const QJsonObject o = arr[i].toObject();
        Key k;
        k.pose = (keys.isEmpty() || o.value(u"reset").toBool()) ? rest : keys.last().pose;
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString name = it.key();
            if (name == u"t") k.t = it->toInt(-1);
            else if (name == u"hold") k.hold = it->toInt();
            else if (name == u"ease") k.ease = it->toString();
            else if (name == u"sound") k.sound = it->toString();
            else if (name == u"reset") continue;
            else if (name == u"root") k.pose.root = readXf(it->toObject(), kw + u".root"_s);
            else {
                const int s = rig.find(name);
                if (s < 0)
                    fail(QStringLiteral("%1: no slot \"%2\"").arg(kw, name));
                if (it->isString()) {
                    k.pose.ids[s] = it->toString();
                } else {
                    const QJsonObject so = it->toObject();
                    k.pose.xf[s] = readXf(so, kw + u'.' + name);
                    if (so.contains(u"id"))
                        k.pose.ids[s] = so.value(u"id").toString();
                }
            }
        }
        if (k.t < 0 || (!keys.isEmpty() && k.t <= keys.last().t))
            fail(kw + QStringLiteral(".t: must be above the previous key's"));
        if (!k.ease.isEmpty() && k.ease != u"smooth" && k.ease != u"linear" && k.ease != u"step")
            fail(kw + QStringLiteral(".ease: not smooth, linear or step"));
        keys.append(k);
    }
    return keys;
}

double lerp(double a, double b, double u) { return a + (b - a) * u; }

Xf lerp(const Xf &a, const Xf &b, double u)
{
    return {lerp(a.dx, b.dx, u), lerp(a.dy, b.dy, u), lerp(a.rotate, b.rotate, u),
            lerp(a.scale, b.scale, u), lerp(a.sx, b.sx, u), lerp(a.sy, b.sy, u),
            lerp(a.skew, b.skew, u), lerp(a.opacity, b.opacity, u)};
}

Pose lerp(const Pose &a, const Pose &b, double u)
{
    Pose p = a;  // ids switch at the key
    p.root = lerp(a.root, b.root, u);
    for (int i = 0; i < p.xf.size(); ++i)
        p.xf[i] = lerp(a.xf[i], b.xf[i], u);
    return p;
}

QTransform localTransform(const Xf &x, QPointF pivot, double extraRotate = 0)
{
    PartRef p;
    p.dx = x.dx;
    p.dy = x.dy;
    p.rotate = x.rotate + extraRotate;
    p.scale = x.scale;
    p.sx = x.sx;
    p.sy = x.sy;
    p.skew = x.skew;
    p.cx = pivot.x();
    p.cy = pivot.y();
    return horavox::agent::partTransform(p);
}

double rounded(double v, double unit) { return std::round(v / unit) * unit; }

// One part entry: the bare id when the part sits where the artwork has it.
// The composed transform is taken apart as the file spells it: turn, lean,
// stretch about the pivot, then move.
QJsonValue partEntry(const QString &id, const QTransform &w, QPointF pivot, double opacity)
{
    const double theta = std::atan2(w.m12(), w.m11());
    const double a = std::hypot(w.m11(), w.m12());
    const double ux = std::cos(theta) * w.m21() + std::sin(theta) * w.m22();
    const double uy = -std::sin(theta) * w.m21() + std::cos(theta) * w.m22();
    const double rot = rounded(theta * 180.0 / M_PI, 0.01);
    const double sx = rounded(a, 0.001), sy = rounded(uy, 0.001);
    const double skew = rounded(std::atan(ux / uy) * 180.0 / M_PI, 0.01);
    const QPointF d = w.map(pivot) - pivot;
    const double dx = rounded(d.x(), 0.01), dy = rounded(d.y(), 0.01);
    const double op = rounded(opacity, 0.01);
    QJsonObject o;
    if (dx != 0) o.insert(u"dx", dx);
    if (dy != 0) o.insert(u"dy", dy);
    if (rot != 0) o.insert(u"rotate", rot);
    if (sx == sy) {
        if (sx != 1)
            o.insert(u"scale", sx);
    } else {
        o.insert(u"sx", sx);
        o.insert(u"sy", sy);
    }
    if (skew != 0)
        o.insert(u"skew", skew);
    if (rot != 0 || sx != 1 || sy != 1 || skew != 0) {
        o.insert(u"cx", pivot.x());
        o.insert(u"cy", pivot.y());
    }
    if (op != 1) o.insert(u"opacity", op);
    if (o.isEmpty())
        return id;
    o.insert(u"id", id);
    return o;
}

// The turn a slot takes from the slots that carry it (and the whole figure).
double carriedTurn(const Rig &rig, const Pose &pose, int slot)
{
    double turn = pose.root.rotate;
    for (int p = rig.bones[slot].parent; p >= 0; p = rig.bones[p].parent)
        turn += pose.xf[p].rotate;
    return turn;
}


// poseAt gives the pose at any time of the animation, for slots that trail
// behind (a hat, a tail): they keep some of the turn their carrier had `lag`
// ms earlier, so they swing after it and settle a beat later.
QJsonArray frameParts(const Rig &rig, const Pose &pose, const Pose &base, double t = 0,
                      const std::function<Pose(double)> &poseAt = {})
{
    QList<QTransform> world(rig.bones.size());
    QList<double> opacity(rig.bones.size());
    const QTransform root = localTransform(pose.root, rig.rootPivot) * localTransform(base.root, rig.rootPivot);
    QJsonArray parts;
    for (int i = 0; i < rig.bones.size(); ++i) {
        const Slot &s = rig.bones[i];
        const QTransform parent = s.parent == kDetached ? QTransform()
                                  : s.parent == kRoot   ? root
                                                        : world[s.parent];
        const double parentOpacity = s.parent == kDetached ? 1.0
                                     : s.parent == kRoot   ? pose.root.opacity * base.root.opacity
                                                           : opacity[s.parent];
        double trail = 0;
        if (s.lag > 0 && poseAt && s.parent != kDetached)
            trail = s.drag * (carriedTurn(rig, poseAt(t - s.lag), i) - carriedTurn(rig, pose, i));
        world[i] = QTransform::fromTranslate(s.offset.x(), s.offset.y())
                   * localTransform(pose.xf[i], s.pivot + s.offset, trail)
                   * localTransform(base.xf[i], s.pivot + s.offset) * parent;
        opacity[i] = parentOpacity * pose.xf[i].opacity * base.xf[i].opacity;
        if (pose.ids[i].isEmpty() || opacity[i] < 0.005)
            continue;
        parts.append(partEntry(pose.ids[i], world[i], s.pivot + s.offset, opacity[i]));
    }
    return parts;
}

double eased(const QString &ease, double u)
{
    if (ease == u"linear")
        return u;
    return u * u * (3 - 2 * u);
}

QJsonObject frame(int ms, const QJsonArray &parts, const QString &sound)
{
    QJsonObject f{{u"ms"_s, ms}, {u"parts"_s, parts}};
    if (!sound.isEmpty())
        f.insert(u"sound", sound);
    return f;
}

// The pose at time t of a keyed animation; before the first key it is the
// first key's (for a loop, the time wraps round the cycle).
Pose poseAt(const QList<Key> &keys, double t, bool loop)
{
    const double first = keys.first().t, last = keys.last().t;
    if (loop && last > first) {
        t = std::fmod(t - first, last - first);
        if (t < 0)
            t += last - first;
        t += first;
    }
    if (t <= first)
        return keys.first().pose;
    for (int i = 0; i + 1 < keys.size(); ++i) {
        const Key &a = keys[i], &b = keys[i + 1];
        if (t < b.t) {
            if (b.ease == u"step")
                return a.pose;
            return lerp(a.pose, b.pose, eased(b.ease, (t - a.t) / double(b.t - a.t)));
        }
    }
    return keys.last().pose;
}

QJsonObject expandAnimation(const Rig &rig, const QJsonObject &src, const QString &where, const Pose &base)
{
    const int step = src.value(u"step").toInt(80);
    if (step < 10)
        fail(where + QStringLiteral(".step: below 10 ms"));
    const bool loop = src.value(u"loop").toBool();
    const QList<Key> keys = readKeys(rig, src.value(u"keys").toArray(), where, base);
    const std::function<Pose(double)> sample = [&keys, loop](double t) { return poseAt(keys, t, loop); };

    QJsonArray frames;
    auto addFrame = [&](int ms, const Pose &pose, double t, const QString &sound) {
        const QJsonArray parts = frameParts(rig, pose, base, t, sample);
        if (parts.isEmpty())
            fail(where + QStringLiteral(": a frame shows nothing"));
        // Merge a still stretch into one frame.
        if (!frames.isEmpty() && sound.isEmpty()) {
            QJsonObject last = frames.last().toObject();
            const int sum = last.value(u"ms").toInt() + ms;
            if (last.value(u"parts").toArray() == parts && sum <= 10000) {
                last.insert(u"ms", sum);
                frames[frames.size() - 1] = last;
                return;
            }
        }
        frames.append(frame(ms, parts, sound));
    };
    // Slots that trail keep moving for a while after the figure stops.
    const bool trails = rig.maxLag > 0;
    for (int i = 0; i + 1 < keys.size(); ++i) {
        const Key &a = keys[i], &b = keys[i + 1];
        const int len = b.t - a.t;
        const bool still = !trails && (b.ease == u"step" || (a.pose.root == b.pose.root && a.pose.xf == b.pose.xf));
        const int n = still ? 1 : std::max(1, std::min(len / 10, int(std::lround(double(len) / step))));
        for (int j = 0; j < n; ++j) {
            const int t0 = a.t + len * j / n, t1 = a.t + len * (j + 1) / n;
            const Pose p = still ? a.pose : sample(t0);
            addFrame(t1 - t0, p, t0, j == 0 ? a.sound : QString());
        }
    }
    if (!loop || keys.size() == 1) {
        const int end = keys.last().t;
        for (int t = end; trails && t < end + rig.maxLag; t += step)
            addFrame(std::min(step, end + rig.maxLag - t), keys.last().pose, t,
                     t == end ? keys.last().sound : QString());
        addFrame(std::clamp(keys.last().hold, 10, 10000), keys.last().pose, end + rig.maxLag,
                 trails ? QString() : keys.last().sound);
    }

    QJsonObject out{{u"frames"_s, frames}};
    if (loop)
        out.insert(u"loop", true);
    return out;
}

// Comments and the blanks between tags only cost bytes in the packed file.
QString compactSvg(QString svg)
{
    static const QRegularExpression comments(QStringLiteral("<!--.*?-->"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression between(QStringLiteral(">\\s+<"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    svg.remove(comments);
    svg.replace(between, QStringLiteral("><"));
    svg.replace(blanks, QStringLiteral(" "));
    return svg.trimmed();
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("%1: cannot read").arg(path));
    return QString::fromUtf8(f.readAll());
}

// The character's SVG with the content of the shared SVG files (effects,
// props) added at its end, so their ids can be drawn like the character's own.
QString joinedSvg(const QJsonObject &manifest, const QDir &dir)
{
    QString svg = readText(dir.filePath(manifest.value(u"svg").toString()));
    const qsizetype end = svg.lastIndexOf(u"</svg>"_s);
    if (end < 0)
        fail(u"svg: no closing </svg>"_s);
    QString shared;
    for (const QJsonValue &inc : manifest.value(u"svg_include").toArray()) {
        const QString path = dir.filePath(inc.toString());
        const QString text = readText(path);
        const qsizetype open = text.indexOf(u"<svg"_s), close = text.lastIndexOf(u"</svg>"_s);
        const qsizetype start = open < 0 ? -1 : text.indexOf(u'>', open);
        if (start < 0 || close < start)
            fail(path + u": not an <svg> document"_s);
        shared += text.mid(start + 1, close - start - 1);
    }
    return svg.insert(end, shared);
}

// Animations from the included files, then the character's own; fails when
// one that an included file or the manifest lists under "required" is missing.
QJsonObject collectAnimations(const QJsonObject &manifest, const QDir &dir)
{
    QJsonObject all;
    QStringList required;
    auto merge = [&all](const QJsonObject &from) {
        for (auto it = from.begin(); it != from.end(); ++it) {
            for (const QString &k : all.keys())
                if (k.compare(it.key(), Qt::CaseInsensitive) == 0)
                    all.remove(k);
            all.insert(it.key(), it.value());
        }
    };
    auto addRequired = [&required](const QJsonObject &from) {
        for (const QJsonValue &name : from.value(u"required").toArray())
            required.append(name.toString());
    };
    for (const QJsonValue &inc : manifest.value(u"include").toArray()) {
        const QJsonObject shared = readJsonObject(dir.filePath(inc.toString()));
        merge(shared.value(u"animations").toObject());
        addRequired(shared);
    }
    merge(manifest.value(u"animations").toObject());
    addRequired(manifest);
    const QStringList have = all.keys();
    for (const QString &name : required)
        if (!have.contains(name, Qt::CaseInsensitive))
            fail(QStringLiteral("animations: \"%1\" is required").arg(name));
    return all;
}

// Names swapped when an animation is mirrored: slots and SVG ids.
QHash<QString, QString> mirrorPairs(const QJsonObject &manifest, const QDir &dir)
{
    QHash<QString, QString> swap;
    auto add = [&swap](const QJsonObject &from) {
        for (const QJsonValue &pair : from.value(u"mirror_pairs").toArray()) {
            const QJsonArray ab = pair.toArray();
            if (ab.size() != 2 || !ab[0].isString() || !ab[1].isString())
                fail(QStringLiteral("mirror_pairs: expected [\"a\", \"b\"]"));
            swap.insert(ab[0].toString(), ab[1].toString());
            swap.insert(ab[1].toString(), ab[0].toString());
        }
    };
    for (const QJsonValue &inc : manifest.value(u"include").toArray())
        add(readJsonObject(dir.filePath(inc.toString())));
    add(manifest);
    return swap;
}

// The same keys seen in a mirror: left and right slots and ids swap places,
// sideways moves and turns change sign.
QJsonObject mirrored(const QJsonObject &src, const QHash<QString, QString> &swap)
{
    auto other = [&swap](const QString &name) { return swap.value(name, name); };
    auto flip = [&other](QJsonObject xf) {
        for (const char16_t *k : {u"dx", u"rotate", u"skew"})
            if (xf.contains(k))
                xf.insert(k, -xf.value(k).toDouble());
        if (xf.contains(u"id"))
            xf.insert(u"id", other(xf.value(u"id").toString()));
        return xf;
    };
    QJsonArray keys;
    for (const QJsonValue &kv : src.value(u"keys").toArray()) {
        const QJsonObject key = kv.toObject();
        QJsonObject out;
        for (auto it = key.begin(); it != key.end(); ++it) {
            const QString name = it.key();
            if (name == u"t" || name == u"hold" || name == u"ease" || name == u"sound" || name == u"reset")
                out.insert(name, *it);
            else if (it->isString())
                out.insert(other(name), other(it->toString()));
            else
                out.insert(other(name), flip(it->toObject()));
        }
        keys.append(out);
    }
    QJsonObject m = src;
    m.insert(u"keys", keys);
    return m;
}

QJsonObject keyedAnimation(const QJsonObject &all, const QString &name, const QString &where)
{
    QJsonObject found;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            found = it->toObject();
    if (found.isEmpty() || found.contains(u"from"))
        fail(QStringLiteral("%1: \"%2\" is not a keyed animation").arg(where, name));
    return found;
}

// An animation's keys, expanded, starting from the pose its "pose" names:
// the last key of that animation (mirrored too when this one is).
QJsonObject expandOver(const Rig &rig, const QJsonObject &all, const QJsonObject &src,
                       const QHash<QString, QString> &swap, bool mirror, const QString &where)
{
    Pose base = restPose(rig);
    if (src.contains(u"pose")) {
        QJsonObject under = keyedAnimation(all, src.value(u"pose").toString(), where + u".pose"_s);
        if (under.contains(u"pose"))
            fail(where + QStringLiteral(".pose: its own keys start from another pose"));
        if (mirror)
            under = mirrored(under, swap);
        base = readKeys(rig, under.value(u"keys").toArray(), where + u".pose"_s, restPose(rig)).last().pose;
    }
    return expandAnimation(rig, mirror ? mirrored(src, swap) : src, where, base);
}

// An animation made from another: {"from": "TurnLeft", "mirror": true, "reverse": true}.
QJsonObject derivedAnimation(const Rig &rig, const QJsonObject &all, const QJsonObject &src,
                             const QHash<QString, QString> &swap, const QString &where)
{
    const QJsonObject base = keyedAnimation(all, src.value(u"from").toString(), where + u".from"_s);
    QJsonObject out = expandOver(rig, all, base, swap, src.value(u"mirror").toBool(), where);
    if (src.value(u"reverse").toBool()) {
        QJsonArray frames = out.value(u"frames").toArray(), back;
        for (qsizetype i = frames.size() - 1; i >= 0; --i)
            back.append(frames[i]);
        out.insert(u"frames", back);
    }
    return out;
}

QByteArray pack(const QString &manifestPath)
{
    const QJsonObject m = readJsonObject(manifestPath);
    const QDir dir = QFileInfo(manifestPath).absoluteDir();
    const QJsonArray size = m.value(u"size").toArray();
    const Rig rig = readRig(m);

    QJsonObject animations;
    const QJsonObject src = collectAnimations(m, dir);
    const QHash<QString, QString> swap = mirrorPairs(m, dir);
    for (auto it = src.begin(); it != src.end(); ++it) {
        const QString where = u"animations."_s + it.key();
        const QJsonObject a = it->toObject();
        animations.insert(it.key(), a.contains(u"from") ? derivedAnimation(rig, src, a, swap, where)
                                                        : expandOver(rig, src, a, swap, false, where));
    }

    const QJsonObject out{
        {u"format"_s, u"horavox-character"_s},
        {u"version"_s, 1},
        {u"name"_s, m.value(u"name")},
        {u"description"_s, m.value(u"description")},
        {u"width"_s, size.at(0)},
        {u"height"_s, size.at(1)},
        {u"voice"_s, m.value(u"voice")},
        {u"svg"_s, compactSvg(joinedSvg(m, dir))},
        {u"mouth"_s, m.value(u"mouth")},
        {u"animations"_s, animations},
    };
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

} // namespace

namespace horavox::characters {

PackResult packCharacter(const QString &manifestPath)
{
    PackResult r;
    try {
        const QByteArray bytes = pack(manifestPath);
        const agent::LoadResult check = agent::parseCharacter(bytes);
        if (!check.data)
            fail(QStringLiteral("the packed file is refused: ") + check.error);
        r.bytes = bytes;
    } catch (const Failure &e) {
        r.error = QString::fromStdString(e.what());
    }
    return r;
}

} // namespace horavox::characters
