// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/popupwindow.h"

#include "util/codepage.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

namespace {

constexpr int kButtonSize = 20;
// Left edges of Accept, Information and Decline, counted from the panel's right edge.
constexpr int kAcceptFromRight = 85;
constexpr int kButtonStep = 25;

QColor KindColor(TPopupKind kind)
{
    switch (kind) {
    case TPopupKind::NewUser:
        return QColor(255, 189, 189);
    case TPopupKind::NewPage:
        return QColor(166, 202, 240);
    case TPopupKind::UserLeft:
        return QColor(192, 220, 192);
    case TPopupKind::ChatRequest:
        return QColor(255, 255, 128);
    }
    return {};
}

QString Trimmed(const std::string &text)
{
    return FromCodePage(text).trimmed();
}

QPixmap PictureOf(const char *name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))).pixmap(16, 16);
}

const char *const kPictureOn = "convowickPictureOn";
const char *const kPictureOff = "convowickPictureOff";

} // namespace

TPopupWindow::TPopupWindow(const TPopupData &data, TDateTime created, int timeout, TSessionLookup lookup)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_kind(data.Kind), m_sessionId(data.SessionId), m_heading(FromCodePage(data.Heading)),
      m_created(created), m_timeout(timeout), m_lookup(std::move(lookup))
{
    // A notification: shown without taking the focus, kept out of the taskbar and the
    // window switcher.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("TPopupWindow"));
    // The popup's pixel layout is made for a small font of its own.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    resize(200, 55);

    panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    panel->setAutoFillBackground(true);
    panel->setGeometry(rect());
    panel->installEventFilter(this);

    Nm = MakeLabel(m_heading, {34, 4}, false);
    Advanced = MakeLabel(Trimmed(data.Title), {0, 4}, true);
    Advanced->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Advanced1 = MakeLabel(Trimmed(data.Line2), {34, 20}, false);
    Advanced2 = MakeLabel(Trimmed(data.Line3), {34, 37}, false);
    // The third line may be cut at the window's edge; its full text is the tooltip.
    Advanced2->setToolTip(FromCodePage(data.Line3));

    Im = new QLabel(panel);
    Im->setObjectName(QStringLiteral("Im"));
    Im->setGeometry(10, 10, 16, 16);
    Im->installEventFilter(this);

    Accept = MakeButton(QStringLiteral("Accept"), "accept", TPart::Accept);
    Question = MakeButton(QStringLiteral("Information"), "question", TPart::Information);
    Decline = MakeButton(QStringLiteral("Decline"), "decline", TPart::Decline);

    ApplyKind(data.Number);
    LayoutRightEdge();
    ApplyAutoSize();
}

TPopupWindow::~TPopupWindow() = default;

QLabel *TPopupWindow::MakeLabel(const QString &text, QPoint at, bool bold)
{
    auto *label = new QLabel(text, panel);
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    label->adjustSize();
    label->move(at);
    label->installEventFilter(this);
    return label;
}

QToolButton *TPopupWindow::MakeButton(const QString &hint, const char *picture, TPart part)
{
    auto *button = new QToolButton(panel);
    button->setObjectName(hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(hint);
    button->setIconSize(QSize(kButtonSize - 2, kButtonSize - 2));
    button->resize(kButtonSize, kButtonSize);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    const QString on = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(picture));
    const QString off = QStringLiteral(":/icons/%1_off.svg").arg(QLatin1String(picture));
    button->setProperty(kPictureOn, on);
    button->setProperty(kPictureOff, off);
    button->setIcon(QIcon(off));
    button->hide();
    button->setEnabled(false);
    button->installEventFilter(this);
    connect(button, &QToolButton::clicked, this, [this, part] { LBLClick(part); });
    return button;
}

void TPopupWindow::ApplyKind(int number)
{
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, KindColor(m_kind));
    panel->setPalette(colours);
    for (QLabel *label : {Advanced, Advanced1, Advanced2})
        label->setStyleSheet(QStringLiteral("color: black"));
    // A new page leaves its heading in the window text colour.
    if (m_kind != TPopupKind::NewPage)
        Nm->setStyleSheet(QStringLiteral("color: black"));
    if (m_kind == TPopupKind::ChatRequest)
        for (QToolButton *button : {Accept, Question, Decline}) {
            button->show();
            button->setEnabled(true);
        }
    m_timeout = TPopupRules::DefaultTimeout(m_kind, m_timeout);
    Im->setPixmap(PictureOf(number == -1 ? "icon_user_offline" : "user_icon"));
}

void TPopupWindow::LayoutRightEdge()
{
    const int width = panel->width();
    Advanced->move(width - Advanced->width() - 10, 4);
    const int top = Advanced->y() + Advanced->height() + 1;
    Accept->move(width - kAcceptFromRight, top);
    Question->move(width - kAcceptFromRight + kButtonStep, top);
    Decline->move(width - kAcceptFromRight + 2 * kButtonStep, top);
}

void TPopupWindow::ApplyAutoSize()
{
    if (!m_autoSize)
        return;
    TPopupExtents e;
    e.Window = size();
    e.HeadingLeft = Nm->x();
    e.HeadingWidth = Nm->width();
    e.TitleTop = Advanced->y();
    e.TitleWidth = Advanced->width();
    e.ButtonsVisible = !Accept->isHidden();
    e.Line2Left = Advanced1->x();
    e.Line2Width = Advanced1->width();
    e.Line3Left = Advanced2->x();
    e.Line3Top = Advanced2->y();
    e.Line3Width = Advanced2->width();
    e.Line3Height = Advanced2->height();
    const QSize fitted = TPopupRules::FitPopupSize(e);
    m_autoSize = false;
    if (fitted.width() == TPopupRules::kMaxWidth) {
        // Cut at the window's edge; a single line ends in an ellipsis so that the cut
        // shows (the tooltip has it whole).
        const int room = fitted.width() - Advanced2->x() - 2;
        if (!Advanced2->text().contains(QLatin1Char('\n')))
            Advanced2->setText(Advanced2->fontMetrics().elidedText(Advanced2->text(), Qt::ElideRight, room));
        Advanced2->resize(room, Advanced2->height());
    }
    if (fitted.height() == TPopupRules::kMaxHeight)
        Advanced2->resize(Advanced2->width(), fitted.height() - Advanced2->y() - 2);
    resize(fitted);
}

void TPopupWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    panel->setGeometry(rect());
    LayoutRightEdge();
}

QColor TPopupWindow::PanelColor() const
{
    return panel->palette().color(QPalette::Window);
}

void TPopupWindow::RefreshSessionState()
{
    if (m_kind != TPopupKind::ChatRequest || m_visitorLeft || !m_lookup ||
        m_lookup(m_sessionId) != TPopupSessionState::Gone)
        return;
    m_visitorLeft = true;
    Accept->setEnabled(false);
    Accept->setToolTip(QStringLiteral("Visitor has left"));
    Im->setPixmap(PictureOf("icon_user_offline"));
    // The window keeps its size and place: the name gives way to the notice.
    const QString notice = QStringLiteral(" (Visitor has left)");
    const QFontMetrics metrics = Nm->fontMetrics();
    const int room = Advanced->x() - Nm->x() - 6;
    const QString name =
        metrics.elidedText(m_heading, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(notice)));
    Nm->setText(name + notice);
    Nm->resize(std::min(metrics.horizontalAdvance(Nm->text()) + 2, std::max(room, 0)), Nm->height());
}

void TPopupWindow::LBLClick(TPart part)
{
    if (m_kind != TPopupKind::ChatRequest) {
        Q_EMIT ShowConsoleRequested();
        return;
    }
    RefreshSessionState();
    if (part == TPart::Decline) {
        hide();
        Q_EMIT DeclineClicked(m_sessionId);
        return;
    }
    if (part == TPart::Accept) {
        hide();
        if (!m_visitorLeft)
            Q_EMIT AcceptClicked(m_sessionId);
        return;
    }
    hide();
    // Asking makes sense only while the request is still open.
    const TPopupSessionState state = m_lookup ? m_lookup(m_sessionId) : TPopupSessionState::Requesting;
    if (state == TPopupSessionState::Requesting)
        Q_EMIT InformationClicked(m_sessionId);
}

TPopupWindow::TPart TPopupWindow::PartOf(QObject *widget) const
{
    if (widget == Im)
        return TPart::Picture;
    if (widget == Nm)
        return TPart::Heading;
    if (widget == Advanced)
        return TPart::Title;
    if (widget == Advanced1)
        return TPart::Line2;
    if (widget == Advanced2)
        return TPart::Line3;
    return TPart::Panel;
}

void TPopupWindow::ShowPartHint(QObject *widget, const QPoint &globalPos)
{
    raise();
    const auto *part = qobject_cast<QWidget *>(widget);
    if (part && !part->toolTip().isEmpty())
        QToolTip::showText(globalPos + QPoint(5, 5), part->toolTip(), this);
}

bool TPopupWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *button = qobject_cast<QToolButton *>(watched)) {
        // The picture buttons light up under the mouse.
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
            button->setIcon(QIcon(
                button->property(event->type() == QEvent::Enter ? kPictureOn : kPictureOff).toString()));
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            ShowPartHint(watched, mouse->globalPosition().toPoint());
            return true;
        }
        m_pressed = mouse->button() == Qt::LeftButton;
        m_dragging = false;
        m_pressOffset = mouse->globalPosition().toPoint() - pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed)
            return false;
        const QPoint to = mouse->globalPosition().toPoint() - m_pressOffset;
        if (!m_dragging && (to - pos()).manhattanLength() < QApplication::startDragDistance())
            return true;
        if (!m_dragging) {
            m_dragging = true;
            // Where the window system moves windows itself (Wayland), let it.
            if (windowHandle() && windowHandle()->startSystemMove()) {
                m_pressed = false;
                return true;
            }
        }
        move(to);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool click = m_pressed && !m_dragging && mouse->button() == Qt::LeftButton;
        m_pressed = false;
        m_dragging = false;
        if (click)
            LBLClick(PartOf(watched));
        return true;
    }
    default:
        return false;
    }
}
