#pragma once

#include <QWidget>
#include <memory>

#include "app/HelpTopics.h"

namespace Ui {
class HelpWindow;
}

namespace kestrune {

// The program's own help window: the list of topics beside the topic's page. One window for
// the whole run; showing a topic brings it to the front.
class HelpWindow : public QWidget, public HelpViewer {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

    void ShowTopic(int topic) override;
    int CurrentTopic() const { return current_; }
    // The title of a topic's page (its <title>), empty when there is no such page.
    static QString TopicTitle(int topic);

private:
    void Open(int topic);

    std::unique_ptr<Ui::HelpWindow> ui_;
    int current_ = -1;
};

}  // namespace kestrune
