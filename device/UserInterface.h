#pragma once

#include <string>

namespace kestrune {

// The status line of the main window. The core reports progress and the connection state
// through it; the shells put it on screen, the tests record it.
class StatusLine {
public:
    virtual ~StatusLine() = default;

    // Shows text as the current status.
    virtual void SetStatus(const std::string& text) = 0;
    // "Connected on <port> at <baud> baud".
    virtual void ShowConnected(const std::string& portName, int baudRate);
    // "ERROR-device not detected".
    virtual void ShowNotDetected();
};

// "Connected on %s at %d baud" with the port name and rate.
std::string ConnectedText(const std::string& portName, int baudRate);
inline constexpr const char* kNotDetectedText = "ERROR-device not detected";

// A modal message box. The answer is the button the user pressed.
class MessageBoxes {
public:
    enum class Buttons { Ok, YesNo, YesNoCancel };
    enum class Icon { None, Information, Warning, Error, Question };
    enum class Answer { Ok, Yes, No, Cancel };

    virtual ~MessageBoxes() = default;
    virtual Answer Show(const std::string& text, const std::string& caption, Buttons buttons,
                        Icon icon) = 0;

    // An OK box, the form every message of the device model takes.
    void Tell(const std::string& text, Icon icon = Icon::Warning) {
        Show(text, caption_, Buttons::Ok, icon);
    }
    void SetCaption(const std::string& caption) { caption_ = caption; }
    const std::string& Caption() const { return caption_; }

private:
    std::string caption_ = "Kestrune Wireless Utility";
};

// For programs without a screen (the command-line tool): status and messages go nowhere but
// are kept, so the caller can print the last of them.
class SilentStatusLine final : public StatusLine {
public:
    void SetStatus(const std::string& text) override { last_ = text; }
    const std::string& Last() const { return last_; }

private:
    std::string last_;
};

}  // namespace kestrune
