/*
 * Shows the built-in help pages as a list of topic titles beside a text browser. The constructor
 * fills the list from AllHelpTopics, reading each page's <title>. Clicking or activating a row, or
 * following a link inside a page, goes through Open. Open loads the page, records it as current
 * and selects its row.
 */
#include "app/HelpWindow.h"
#include "app/Resources.h"

#include <QFile>
#include <QListWidgetItem>
#include <QRegularExpression>
#include <QUrl>

#include "ui_HelpWindow.h"

namespace kestrune {

namespace {

QString TopicPath(int topic) {
    return QStringLiteral(":/help/topic%1.html").arg(topic);
}

int TopicOfUrl(const QUrl& url) {
    // Only paths ending in topicN.html give a number: "/help/topic53.html" gives 53. Any other
    // link gives -1, which the anchor handler ignores.
    static const QRegularExpression pattern(QStringLiteral("topic(\\d+)\\.html$"));
    const QRegularExpressionMatch match = pattern.match(url.path());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), ui_(new Ui::HelpWindow) {
    // The built-in files must be registered before setupUi and before TopicTitle reads pages.
    InitResources();
    ui_->setupUi(this);
    ui_->splitter->setStretchFactor(1, 3);
    ui_->splitter->setSizes({200, 560});
    // Each row keeps its topic in Qt::UserRole, and Open reads it back from there. A topic with no
    // page gets an empty title.
    for (int topic : AllHelpTopics()) {
        auto* item = new QListWidgetItem(TopicTitle(topic), ui_->topicList);
        item->setData(Qt::UserRole, topic);
    }
    connect(ui_->topicList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Open(item->data(Qt::UserRole).toInt()); });
    // Handles both signals so that a single click and keyboard activation both open the topic.
    connect(ui_->topicList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Open(item->data(Qt::UserRole).toInt()); });
    // Links between the pages stay inside the window.
    ui_->page->setOpenLinks(false);
    connect(ui_->page, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const int topic = TopicOfUrl(url);
        if (topic >= 0)
            Open(topic);
    });
}

HelpWindow::~HelpWindow() = default;

QString HelpWindow::TopicTitle(int topic) {
    InitResources();
    // Reads the whole page and takes the first <title>. An unreadable file or a page without a
    // title gives an empty string.
    QFile file(TopicPath(topic));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    const QRegularExpressionMatch match = title.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

void HelpWindow::Open(int topic) {
    QFile file(TopicPath(topic));
    // An unknown topic shows the contents instead: Open(999) displays and records topic 0.
    if (!file.open(QIODevice::ReadOnly))
        topic = kHelpContentsTopic;
    current_ = topic;
    // Gives "qrc" + ":/help/topic0.html", the resource URL form of the path.
    ui_->page->setSource(QUrl(QStringLiteral("qrc") + TopicPath(topic)));
    // If no row holds the topic, the current selection is left as it is.
    for (int row = 0; row < ui_->topicList->count(); ++row) {
        if (ui_->topicList->item(row)->data(Qt::UserRole).toInt() == topic) {
            ui_->topicList->setCurrentRow(row);
            break;
        }
    }
}

void HelpWindow::ShowTopic(int topic) {
    Open(topic);
    show();
    raise();
    activateWindow();
}

}  // namespace kestrune
