/*
 * Builds the instructions shown to the user as a single string. The wording sits in a fixed list
 * with one entry for each line, and the function joins that list with Windows-style breaks
 * whenever it is called. HelpWindow's constructor puts the result in its text box. Nothing is read
 * from disk and there is no input, so callers have no failure case to handle.
 */
#include "info/helptext.h"

#include <QStringList>

namespace horavox::info {

// The list is static, so it is built on the first call and kept until the program ends, while the
// joined string is made anew each time and belongs to the caller. Empty entries are not filler:
// they give the blank lines between paragraphs and the breaks at both ends.
QString helpText()
{
    // One entry a line; the trailing blanks of some lines belong to the text.
    static const QStringList lines{
        QStringLiteral(""),
        QStringLiteral("Welcome to Horavox by Quillon."),
        QStringLiteral(""),
        QStringLiteral("Using Horavox is very easy indeed, virtually all of your options "),
        QStringLiteral("are available by RIGHT clicking the clock front."),
        QStringLiteral(""),
        QStringLiteral("Most of the menus which pop up when you RIGHT click the clock, also pup up"),
        QStringLiteral("when you RIGHT click the clock in the taskbar. (Just to make life a little"),
        QStringLiteral("easier)"),
        QStringLiteral(""),
        QStringLiteral("To announce the time, double click on the Clock front or the Icon in taskbar."),
        QStringLiteral(""),
        QStringLiteral("To change the Announce period, right click the clock and select "),
        QStringLiteral("Announce from the list. Now click on the required setting, which can "),
        QStringLiteral("be 15, 30, 60 or no announcement"),
        QStringLiteral(""),
        QStringLiteral("To Change the character to any installed agent character, Right "),
        QStringLiteral("click the clock and select the character option. In here you will see "),
        QStringLiteral("`Bring to this window` and below this you will see the name of the "),
        QStringLiteral("current character followed by - click to load a new one, just click this"),
        QStringLiteral("text to change to a new character."),
        QStringLiteral(""),
        QStringLiteral("If you want the character to Hide after talking, then click on the Hide after talking text."),
        QStringLiteral(""),
        QStringLiteral("To silence the character during certain times, Right click the clock "),
        QStringLiteral("and select Sleeptime or sleep time not set, this will enable you to "),
        QStringLiteral("alter the sleep time."),
        QStringLiteral(""),
        QStringLiteral("To set/check or reset the Alarm, Right click the clock and click the "),
        QStringLiteral("ALARM text. Now to set the alarm, click on `Alarm not set` or the "),
        QStringLiteral("alarm time that is showing. To change the announcement when the "),
        QStringLiteral("alarm is reached, click the middle line of text and then enter your "),
        QStringLiteral("new message."),
        QStringLiteral(""),
        QStringLiteral("To make the character repeat what you type, Right click on the "),
        QStringLiteral("clock and select have some fun. Clicking on SAY will make him "),
        QStringLiteral("repeat what you type or click on Have fun with the characters to "),
        QStringLiteral("bring up 4 main characters and they will have a chat with each "),
        QStringLiteral("other."),
        QStringLiteral(""),
        QStringLiteral("To change the colours of the clock, Right click the clock and select "),
        QStringLiteral("colours. You can now set the text and background colours."),
        QStringLiteral(""),
        QStringLiteral("TO MOVE THE CLOCK WINDOW, just grab it with the left mouse button and move it."),
        QStringLiteral(""),
        QStringLiteral("To shut Horavox down, Right click the clock and select EXIT!"),
        QStringLiteral(""),
    };
    // join() puts a break between entries and none after the last, so 47 entries give 46 breaks.
    // The first four entries (empty, the welcome, empty, "Using Horavox") come out as break,
    // welcome, break, break, "Using Horavox". Without the empty last entry the text would end
    // right after "EXIT!".
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace horavox::info
