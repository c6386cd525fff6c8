// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/popupwindow.h"

#include "gui/console/traypicture.h"
#include "util/codepage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>

namespace {

// Accept, Information and Decline are square buttons with sides of this many pixels.
constexpr int kButtonSize = 20;
// Left edges of Accept, Information and Decline, counted from the panel's right edge.
constexpr int kAcceptFromRight = 85;
// With a 200-pixel panel, the three buttons start at x 115, 140 and 165. That leaves 5 pixels
// between buttons and 15 after Decline.
constexpr int kButtonStep = 25;

// Panel background for each kind. Any other value gives a default-constructed QColor.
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
    // Whitespace at either end is dropped after the conversion from the code page.
    return FromCodePage(text).trimmed();
}

QPixmap PictureOf(const char *name)
{
    // Loads a resource icon as a 16 by 16 pixmap; for example, "user_icon" becomes
    // ":/icons/user_icon.svg".
    return ProgramIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))).pixmap(16, 16);
}

// A picture that is a button: no frame, no background, lit up under the mouse.
// Popups come and go by the hundred on a busy site; drawing the picture itself keeps a
// popup free of style sheets, whose per-widget styles and caches cost more than the
// popup's own memory.
class TPictureButton : public QAbstractButton
{
public:
    // Each button has two pictures. "accept" gives ":/icons/accept.svg" when lit and
    // ":/icons/accept_off.svg" otherwise.
    TPictureButton(const char *picture, QWidget *parent)
        : QAbstractButton(parent), m_on(PicturePath(picture, "")), m_off(PicturePath(picture, "_off"))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The picture is painted centred inside a 1-pixel margin. A disabled button draws it in
        // the icon's Disabled mode.
        const QIcon picture = ProgramIcon(m_lit ? m_on : m_off);
        picture.paint(&painter, rect().adjusted(1, 1, -1, -1), Qt::AlignCenter,
                      isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    void enterEvent(QEnterEvent *event) override
    {
        // Hovering switches to the lit picture, and leaving switches back; each change repaints.
        m_lit = true;
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        m_lit = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    static QString PicturePath(const char *picture, const char *suffix)
    {
        return QStringLiteral(":/icons/%1%2.svg").arg(QLatin1String(picture), QLatin1String(suffix));
    }

    QString m_on;
    QString m_off;
    bool m_lit = false;
};

// Black text on the kind's colour, whatever the desktop's colours.
void SetBlackText(QLabel *label)
{
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(colours);
}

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
    // Marks the window as a notification for X11 window managers.
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("TPopupWindow"));
    // The popup's pixel layout is made for a small font of its own.
    QFont small = font();
    // A fixed pixel size keeps the fixed label positions below fitting whatever the desktop font
    // is.
    small.setPixelSize(11);
    setFont(small);
    // The starting size is 200 by 55; ApplyAutoSize may change it once.
    resize(200, 55);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("panel"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panel->setLineWidth(2);
    m_panel->setAutoFillBackground(true);
    // The panel fills the window, here and again in every resizeEvent.
    m_panel->setGeometry(rect());
    // The panel, the labels and the picture all pass their mouse events to eventFilter, which
    // turns them into clicks, drags and hints. The buttons report through their own clicked signal
    // instead.
    m_panel->installEventFilter(this);

    // The heading and the lines start at x 34, to the right of the 16-pixel picture at x 10. The
    // title starts at 0 and is moved to the right edge by LayoutRightEdge.
    m_headingLabel = MakeLabel(m_heading, {34, 4}, false);
    m_titleLabel = MakeLabel(Trimmed(data.Title), {0, 4}, true);
    m_titleLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_line2 = MakeLabel(Trimmed(data.Line2), {34, 20}, false);
    m_line3 = MakeLabel(Trimmed(data.Line3), {34, 37}, false);
    // The third line may be cut at the window's edge; its full text is the tooltip.
    m_line3->setToolTip(FromCodePage(data.Line3));

    m_picture = new QLabel(m_panel);
    m_picture->setObjectName(QStringLiteral("m_picture"));
    m_picture->setGeometry(10, 10, 16, 16);
    m_picture->installEventFilter(this);

    // Every button starts hidden and disabled. ApplyKind shows and enables them only for a chat
    // request.
    Accept = MakeButton(QStringLiteral("Accept"), "accept", TPart::Accept);
    Question = MakeButton(QStringLiteral("Information"), "question", TPart::Information);
    Decline = MakeButton(QStringLiteral("Decline"), "decline", TPart::Decline);

    // The order matters. ApplyKind decides whether the buttons are visible, LayoutRightEdge places
    // the title, and ApplyAutoSize reads both.
    ApplyKind(data.Number);
    LayoutRightEdge();
    ApplyAutoSize();
}

TPopupWindow::~TPopupWindow() = default;

QLabel *TPopupWindow::MakeLabel(const QString &text, QPoint at, bool bold)
{
    auto *label = new QLabel(text, m_panel);
    // Plain text, so a visitor's name or question is never read as markup.
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    // Each label is sized to its text, and ApplyAutoSize works from these widths.
    label->adjustSize();
    label->move(at);
    label->installEventFilter(this);
    return label;
}

QAbstractButton *TPopupWindow::MakeButton(const QString &hint, const char *picture, TPart part)
{
    auto *button = new TPictureButton(picture, m_panel);
    button->setObjectName(hint);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(hint);
    button->resize(kButtonSize, kButtonSize);
    button->hide();
    button->setEnabled(false);
    connect(button, &QAbstractButton::clicked, this, [this, part] { PartClick(part); });
    return button;
}

void TPopupWindow::ApplyKind(int number)
{
    QPalette colours = m_panel->palette();
    colours.setColor(QPalette::Window, KindColor(m_kind));
    m_panel->setPalette(colours);
    for (QLabel *label : {m_titleLabel, m_line2, m_line3})
        SetBlackText(label);
    // A new page leaves its heading in the window text colour.
    if (m_kind != TPopupKind::NewPage)
        SetBlackText(m_headingLabel);
    if (m_kind == TPopupKind::ChatRequest)
        for (QAbstractButton *button : {Accept, Question, Decline}) {
            button->show();
            button->setEnabled(true);
        }
    // The timeout given to the constructor is replaced by the rules' choice for this kind.
    m_timeout = TPopupRules::DefaultTimeout(m_kind, m_timeout);
    // Number -1 shows the offline user picture; any other number shows the plain user picture.
    m_picture->setPixmap(PictureOf(number == -1 ? "icon_user_offline" : "user_icon"));
}

void TPopupWindow::LayoutRightEdge()
{
    const int width = m_panel->width();
    // The title ends 10 pixels from the right. With a 200-pixel panel and a 60-pixel title, it
    // starts at x 130.
    m_titleLabel->move(width - m_titleLabel->width() - 10, 4);
    // The buttons sit one pixel below the title's bottom edge.
    const int top = m_titleLabel->y() + m_titleLabel->height() + 1;
    Accept->move(width - kAcceptFromRight, top);
    Question->move(width - kAcceptFromRight + kButtonStep, top);
    Decline->move(width - kAcceptFromRight + 2 * kButtonStep, top);
}

void TPopupWindow::ApplyAutoSize()
{
    // The fitting runs once: m_autoSize is cleared below, so later calls return here.
    if (!m_autoSize)
        return;
    TPopupExtents e;
    e.Window = size();
    e.HeadingLeft = m_headingLabel->x();
    e.HeadingWidth = m_headingLabel->width();
    e.TitleTop = m_titleLabel->y();
    e.TitleWidth = m_titleLabel->width();
    e.ButtonsVisible = !Accept->isHidden();
    e.Line2Left = m_line2->x();
    e.Line2Width = m_line2->width();
    e.Line3Left = m_line3->x();
    e.Line3Top = m_line3->y();
    e.Line3Width = m_line3->width();
    e.Line3Height = m_line3->height();
    // The rules work on these plain numbers, not on the widgets.
    const QSize fitted = TPopupRules::FitPopupSize(e);
    m_autoSize = false;
    if (fitted.width() == TPopupRules::kMaxWidth) {
        // Cut at the window's edge; a single line ends in an ellipsis so that the cut
        // shows (the tooltip has it whole).
        const int room = fitted.width() - m_line3->x() - 2;
        if (!m_line3->text().contains(QLatin1Char('\n')))
            m_line3->setText(m_line3->fontMetrics().elidedText(m_line3->text(), Qt::ElideRight, room));
        m_line3->resize(room, m_line3->height());
    }
    if (fitted.height() == TPopupRules::kMaxHeight)
        m_line3->resize(m_line3->width(), fitted.height() - m_line3->y() - 2);
    // This resize passes through resizeEvent, which lays out the panel and the right edge again
    // for the new size.
    resize(fitted);
}

void TPopupWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_panel->setGeometry(rect());
    // The title and the buttons follow the right edge whenever the width changes.
    LayoutRightEdge();
}

QColor TPopupWindow::PanelColor() const
{
    return m_panel->palette().color(QPalette::Window);
}

void TPopupWindow::RefreshSessionState()
{
    // Acts at most once, only for a chat request with a session lookup, and only when the lookup
    // reports the session Gone.
    if (m_kind != TPopupKind::ChatRequest || m_visitorLeft || !m_lookup ||
        m_lookup(m_sessionId) != TPopupSessionState::Gone)
        return;
    m_visitorLeft = true;
    Accept->setEnabled(false);
    Accept->setToolTip(QStringLiteral("Visitor has left"));
    m_picture->setPixmap(PictureOf("icon_user_offline"));
    // The window keeps its size and place: the name gives way to the notice.
    const QString notice = QStringLiteral(" (Visitor has left)");
    const QFontMetrics metrics = m_headingLabel->fontMetrics();
    // room is the space from the heading's left edge to the title, less 6 pixels. A heading at x
    // 34 and a title at x 130 leave 90.
    const int room = m_titleLabel->x() - m_headingLabel->x() - 6;
    // The name is shortened to whatever the notice leaves. If the notice alone is wider than the
    // room, the name gets zero width.
    const QString name =
        metrics.elidedText(m_heading, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(notice)));
    m_headingLabel->setText(name + notice);
    // The label is never wider than the room, so it never runs under the title.
    m_headingLabel->resize(std::min(metrics.horizontalAdvance(m_headingLabel->text()) + 2, std::max(room, 0)),
                           m_headingLabel->height());
}

void TPopupWindow::PartClick(TPart part)
{
    // A click on any other kind only asks for the console to be shown.
    if (m_kind != TPopupKind::ChatRequest) {
        Q_EMIT ShowConsoleRequested();
        return;
    }
    // The state is refreshed first, so a visitor who has just left is known before acting.
    RefreshSessionState();
    if (part == TPart::Decline) {
        // Every choice hides the popup rather than deleting it; the manager deletes it when its
        // time is up or when all popups are closed.
        hide();
        Q_EMIT DeclineClicked(m_sessionId);
        return;
    }
    if (part == TPart::Accept) {
        hide();
        // Accept is passed on only while the visitor is still there.
        if (!m_visitorLeft)
            Q_EMIT AcceptClicked(m_sessionId);
        return;
    }
    // Without a lookup, the request counts as still open, so Information is passed on.
    hide();
    // Asking makes sense only while the request is still open.
    const TPopupSessionState state = m_lookup ? m_lookup(m_sessionId) : TPopupSessionState::Requesting;
    if (state == TPopupSessionState::Requesting)
        Q_EMIT InformationClicked(m_sessionId);
}

TPopupWindow::TPart TPopupWindow::PartOf(QObject *widget) const
{
    // The buttons are not listed, since their clicks come through their own signal. Anything else,
    // the panel included, counts as the panel.
    if (widget == m_picture)
        return TPart::Picture;
    if (widget == m_headingLabel)
        return TPart::Heading;
    if (widget == m_titleLabel)
        return TPart::Title;
    if (widget == m_line2)
        return TPart::Line2;
    if (widget == m_line3)
        return TPart::Line3;
    return TPart::Panel;
}

void TPopupWindow::ShowPartHint(QObject *widget, const QPoint &globalPos)
{
    // The popup is raised first, so it is in front when its hint appears.
    raise();
    const auto *part = qobject_cast<QWidget *>(widget);
    // Only a part that has a tooltip shows one, 5 pixels below and to the right of the mouse.
    if (part && !part->toolTip().isEmpty())
        QToolTip::showText(globalPos + QPoint(5, 5), part->toolTip(), this);
}

bool TPopupWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A right press shows the part's hint and never starts a click or a drag.
        if (mouse->button() == Qt::RightButton) {
            ShowPartHint(watched, mouse->globalPosition().toPoint());
            return true;
        }
        // Only a left press can become a click or a drag. The offset keeps the grabbed point under
        // the mouse while dragging.
        m_pressed = mouse->button() == Qt::LeftButton;
        m_dragging = false;
        m_pressOffset = mouse->globalPosition().toPoint() - pos();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Moves without a left press are passed on to the widget.
        if (!m_pressed)
            return false;
        const QPoint to = mouse->globalPosition().toPoint() - m_pressOffset;
        // Moves shorter than the platform's drag distance, measured as Manhattan length, are
        // swallowed without moving the popup, so a shaky click still counts as a click.
        if (!m_dragging && (to - pos()).manhattanLength() < QApplication::startDragDistance())
            return true;
        if (!m_dragging) {
            m_dragging = true;
            // Where the window system moves windows itself (Wayland), let it.
            if (windowHandle() && windowHandle()->startSystemMove()) {
                // The window system now moves the window itself. Clearing the press stops the
                // manual moves and keeps the release from counting as a click.
                m_pressed = false;
                return true;
            }
        }
        move(to);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A click is a left press and release with no drag in between; PartOf maps the widget that
        // got the release onto a part.
        const bool click = m_pressed && !m_dragging && mouse->button() == Qt::LeftButton;
        m_pressed = false;
        m_dragging = false;
        if (click)
            PartClick(PartOf(watched));
        // Presses and releases are always consumed, so the labels and the panel never handle them
        // on their own.
        return true;
    }
    default:
        return false;
    }
}
