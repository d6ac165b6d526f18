/*
 * Shows a program's help as a topic list beside a QTextBrowser page, each page a built-in resource
 * found through HelpBook::PagePath. Clicks in the list and links inside a page both go through
 * Open. Open falls back to the contents topic when a page is missing, records current_, and keeps
 * the list selection in step. TopicOfUrl turns a link's path back into a topic number by building
 * a pattern from the page file name.
 */
#include "shell/HelpWindow.h"

#include <QFile>
#include <QListWidgetItem>
#include <QRegularExpression>
#include <QUrl>

#include "ui_HelpWindow.h"

namespace kestrune {

namespace {

// The topic a link between pages leads to (a page's file name, as the pattern names it), -1 for
// a link elsewhere.
int TopicOfUrl(const HelpBook& book, const QUrl& url) {
    // For pattern ":/help/page%1.html" the file part is "page%1.html", giving the regex
    // page(\d+)\.html$. A link path ".../page12.html" then yields 12. Only the file name is
    // compared, so relative links match; "%1" is two characters, hence number + 2.
    const QString file = book.pagePattern.section(QLatin1Char('/'), -1);
    const qsizetype number = file.indexOf(QStringLiteral("%1"));
    if (number < 0)
        return -1;
    const QRegularExpression pattern(
        QRegularExpression::escape(file.left(number)) + QStringLiteral("(\\d+)") +
        QRegularExpression::escape(file.mid(number + 2)) + QStringLiteral("$"));
    const QRegularExpressionMatch match = pattern.match(url.path());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

HelpWindow::HelpWindow(HelpBook book, QWidget* parent)
    : QWidget(parent, Qt::Window), book_(std::move(book)), ui_(new Ui::HelpWindow) {
    ui_->setupUi(this);
    if (!book_.title.isEmpty())
        setWindowTitle(book_.title);
    // The page side gets three times the extra width of the list, starting from 200 and 560
    // pixels.
    ui_->splitter->setStretchFactor(1, 3);
    ui_->splitter->setSizes({200, 560});
    // Each title is read from its page now; a listed topic without a page gets an empty row label.
    for (int topic : book_.topics) {
        auto* item = new QListWidgetItem(TopicTitle(topic), ui_->topicList);
        item->setData(Qt::UserRole, topic);
    }
    connect(ui_->topicList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Open(item->data(Qt::UserRole).toInt()); });
    connect(ui_->topicList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Open(item->data(Qt::UserRole).toInt()); });
    // Links between the pages stay inside the window.
    ui_->page->setOpenLinks(false);
    connect(ui_->page, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        const int topic = TopicOfUrl(book_, url);
        // Links that name no page are ignored, because setOpenLinks(false) leaves every link to
        // this handler.
        if (topic >= 0)
            Open(topic);
    });
}

HelpWindow::~HelpWindow() = default;

QString HelpWindow::TopicTitle(int topic) const {
    QFile file(book_.PagePath(topic));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The static regex is compiled once; only the first lowercase <title> is found, and a page
    // without one gives an empty title.
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    const QRegularExpressionMatch match = title.match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

void HelpWindow::Open(int topic) {
    // Only the requested page is checked; the contents page is assumed to exist.
    if (!QFile::exists(book_.PagePath(topic)))
        topic = book_.contents;
    current_ = topic;
    // PagePath must start with ':', so ":/help/page3.html" becomes "qrc:/help/page3.html".
    ui_->page->setSource(QUrl(QStringLiteral("qrc") + book_.PagePath(topic)));
    // Selects the row holding this topic; for a topic not in the list the selection is left as it
    // was.
    for (int row = 0; row < ui_->topicList->count(); ++row) {
        if (ui_->topicList->item(row)->data(Qt::UserRole).toInt() == topic) {
            ui_->topicList->setCurrentRow(row);
            break;
        }
    }
}

// raise and activateWindow bring an already open window in front of the program's other windows.
void HelpWindow::ShowTopic(int topic) {
    Open(topic);
    show();
    raise();
    activateWindow();
}

}  // namespace kestrune
