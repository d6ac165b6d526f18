#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

namespace Ui {
class HelpWindow;
}

namespace kestrune {

// The help window as a program sees it.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    virtual void ShowTopic(int topic) = 0;
};

// A program's help pages: one page built into the program per topic number.
struct HelpBook {
    QString title;            // the window's title
    QString pagePattern;      // the resource path of a topic's page, "%1" for its number
    std::vector<int> topics;  // the topics listed beside the page, in order
    int contents = 0;         // shown for a topic without a page

    QString PagePath(int topic) const { return pagePattern.arg(topic); }
};

// The program's own help window: the list of topics beside the topic's page. One window for
// the whole run; showing a topic brings it to the front.
class HelpWindow : public QWidget, public HelpViewer {
    Q_OBJECT
public:
    explicit HelpWindow(HelpBook book, QWidget* parent = nullptr);
    ~HelpWindow() override;

    void ShowTopic(int topic) override;
    int CurrentTopic() const { return current_; }
    // The title of a topic's page (its <title>), empty when there is no such page.
    QString TopicTitle(int topic) const;

private:
    void Open(int topic);

    HelpBook book_;
    std::unique_ptr<Ui::HelpWindow> ui_;
    int current_ = -1;
};

}  // namespace kestrune
