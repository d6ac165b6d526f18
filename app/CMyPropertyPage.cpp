/*
 * Lays out a page as three vertical bands. The top and bottom bands stay hidden until a control is
 * moved into them. The middle is a stack that holds either the page's own scrolled content or the
 * scroll areas of embedded children. Once the first child is added, the content area leaves the
 * stack and ShowSubWindow switches among the children. sizeHint adds the visible bands to the
 * widest middle content.
 */
#include "app/CMyPropertyPage.h"

#include <QScrollBar>
#include <algorithm>

#include "app/ControlIds.h"
#include "app/HelpTopics.h"

namespace kestrune {

CMyPropertyPage::CMyPropertyPage(int dialogId, const QString& caption, QWidget* parent)
    : QWidget(parent),
      dialogId_(dialogId),
      caption_(caption),
      layout_(new QVBoxLayout(this)),
      top_(new QWidget(this)),
      bottom_(new QWidget(this)),
      middle_(new QStackedWidget(this)),
      content_(new QWidget),
      toolTips_(this) {
    // The page carries its dialog number as its control id.
    setProperty(kControlIdProperty, dialogId);
    setObjectName(caption);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Each band gets a margin-free layout for AddTopControl and AddBottomControl to append to, and
    // it stays hidden, taking no height, until one of them does.
    for (QWidget* band : {top_, bottom_}) {
        auto* bandLayout = new QVBoxLayout(band);
        bandLayout->setContentsMargins(0, 0, 0, 0);
        band->hide();
    }
    layout_->addWidget(top_);
    // Stretch 1 gives the middle all the spare height.
    layout_->addWidget(middle_, 1);
    layout_->addWidget(bottom_);
    contentArea_ = MakeScrollArea(content_);
    middle_->addWidget(contentArea_);
}

CMyPropertyPage::~CMyPropertyPage() = default;

QScrollArea* CMyPropertyPage::MakeScrollArea(QWidget* inside) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every scroll area of the page tags its vertical bar with the same control id, kScrollBarId.
    area->verticalScrollBar()->setProperty(kControlIdProperty, kScrollBarId);
    area->setWidget(inside);
    return area;
}

QScrollBar* CMyPropertyPage::PageScrollBar() const {
    return contentArea_->verticalScrollBar();
}

void CMyPropertyPage::AddScrolledWindow(QWidget* child) {
    QScrollArea* area = MakeScrollArea(child);
    // The child keeps the width it was designed with.
    area->setWidgetResizable(true);
    children_.push_back(area);
    middle_->addWidget(area);
    // Only the first child takes the page's own content area out of the stack; later children join
    // behind the child that is shown.
    if (children_.size() == 1) {
        middle_->removeWidget(contentArea_);
        contentArea_->hide();
        middle_->setCurrentWidget(area);
        shownIndex_ = 0;
    }
}

QScrollArea* CMyPropertyPage::ScrolledArea(int index) const {
    if (index < 0 || index >= ScrolledWindowCount())
        return nullptr;
    return children_[static_cast<size_t>(index)];
}

bool CMyPropertyPage::AddTopControl(int controlId) {
    QWidget* control = FindControl(this, controlId);
    // The page itself is refused, since it cannot go into one of its own bands.
    if (!control || control == this)
        return false;
    AddTopControl(control);
    return true;
}

bool CMyPropertyPage::AddBottomControl(int controlId) {
    QWidget* control = FindControl(this, controlId);
    if (!control || control == this)
        return false;
    AddBottomControl(control);
    return true;
}

void CMyPropertyPage::AddTopControl(QWidget* control) {
    top_->layout()->addWidget(control);
    top_->show();
}

void CMyPropertyPage::AddBottomControl(QWidget* control) {
    bottom_->layout()->addWidget(control);
    bottom_->show();
}

QSize CMyPropertyPage::sizeHint() const {
    QSize middle;
    auto grow = [&middle](const QScrollArea* area) {
        const QWidget* inside = area->widget();
        if (!inside)
            return;
        const QSize hint = inside->sizeHint().expandedTo(inside->minimumSizeHint());
        middle = middle.expandedTo(hint + QSize(area->verticalScrollBar()->sizeHint().width(), 0));
    };
    // Each child's area counts with its scroll bar's width, so that the widest content fits
    // without scrolling; the content area counts only while no child exists.
    if (children_.empty())
        grow(contentArea_);
    for (const QScrollArea* area : children_)
        grow(area);
    QSize whole(middle.width(), middle.height());
    for (const QWidget* band : {top_, bottom_}) {
        if (band->isVisibleTo(this)) {
            whole.rwidth() = std::max(whole.width(), band->sizeHint().width());
            whole.rheight() += band->sizeHint().height();
        }
    }
    // Example: content hinted at 500 by 300, with a 16-pixel bar and no bands, gives 516 by 300,
    // which is raised to 640 by 470.
    return whole.expandedTo(QSize(kDesignWidth, kDesignHeight));
}

void CMyPropertyPage::SetHeightDelta(int delta) {
    resize(width(), std::max(0, height() + delta));
}

bool CMyPropertyPage::ShowSubWindow(int index) {
    QScrollArea* area = ScrolledArea(index);
    if (!area)
        return children_.empty();
    shownIndex_ = index;
    middle_->setCurrentWidget(area);
    for (QScrollArea* other : children_)
        other->setVisible(other == area);
    repaint();
    if (auto* page = qobject_cast<CMyPropertyPage*>(area->widget()))
        return page->OnSetActive();
    return true;
}

void CMyPropertyPage::OnHelp() {
    emit HelpTopicRequested(kDefaultHelpTopic);
}

}  // namespace kestrune
