/*
 * Builds a minimal character file in memory and reads and writes whole files for the character
 * tests.
 */
#include "fixtures.h"

#include <QDir>
#include <QFile>

namespace horavox::test {

QByteArray characterFileBytes(const QString &name)
{
    // The name goes into the JSON unescaped, so it must hold no quote or backslash. The ids "body"
    // and "lips" in the drawing have to match those used by the mouth and the pose.
    return QByteArrayLiteral(R"({"format":"horavox-character","version":1,"name":")")
           + name.toUtf8()
           + QByteArrayLiteral(
               R"(","description":"A test character.","width":128,"height":128,)"
               R"("voice":{"name":"en","pitch":50,"rate":175},)"
               R"("svg":"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 128 128\">)"
               R"(<rect id=\"body\" width=\"100\" height=\"100\"/><defs><rect id=\"lips\" )"
               R"(width=\"9\" height=\"3\"/></defs></svg>",)"
               R"("mouth":{"closed":"lips"},)"
               R"("animations":{"RestPose":{"frames":[{"ms":100,"parts":["body","@mouth"]}]}}})");
}

QString writeFile(const QString &dir, const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(fileName);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace horavox::test
