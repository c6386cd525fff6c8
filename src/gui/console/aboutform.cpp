// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/aboutform.h"

#include "gui/console/productinfo.h"
#include "gui/console/traypicture.h"
#include "util/utils.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    // Called first, before the ":/" resource image is rendered further down.
    InitConsoleResources();
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // Drops the title-bar context-help button that Qt may add to dialogs on some platforms.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("imgLogo"));
    const qreal dpr = devicePixelRatioF();
    // The image is rendered at physical resolution and then tagged with the device pixel ratio, so
    // it stays sharp on high-DPI screens. For example, with dpr 2 a 144-pixel image fills the
    // 72x72 logical label set below.
    QImage picture = RenderPicture(QStringLiteral(":/icons/convowick.svg"), int(72 * dpr));
    picture.setDevicePixelRatio(dpr);
    logo->setPixmap(QPixmap::fromImage(picture));
    // Matches the logical size the picture was rendered for, whatever the screen's scale.
    logo->setFixedSize(72, 72);

    auto *name = new QLabel(ProductName(), this);
    name->setObjectName(QStringLiteral("lblProductName"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.9);
    big.setBold(true);
    name->setFont(big);

    auto *slogan = new QLabel(QStringLiteral("Live Support system for your website!"), this);
    slogan->setObjectName(QStringLiteral("lblSlogan"));

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette muted = lblVersion->palette();
    // Text is drawn in the placeholder colour to de-emphasise it. The same palette is reused for
    // the licence label.
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    lblVersion->setPalette(muted);

    // Builds a rich-text link label. External links are not opened automatically, so a click
    // raises linkActivated, which hands the href to OpenUrl. The tooltip shows the raw URL.
    auto link = [this](const QString &caption, const QString &url, const char *objectName) {
        auto *label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url, caption), this);
        label->setObjectName(QLatin1String(objectName));
        label->setTextFormat(Qt::RichText);
        label->setToolTip(url);
        connect(label, &QLabel::linkActivated, this, [](const QString &u) { OpenUrl(u); });
        return label;
    };

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(name);
    text->addWidget(slogan);
    text->addSpacing(6);
    text->addWidget(lblVersion);
    text->addSpacing(10);
    auto *links = new QHBoxLayout;
    links->setSpacing(18);
    links->addWidget(link(QStringLiteral("Home page"), ProductHomePage(), "lblHomePage"));
    links->addWidget(link(QStringLiteral("Get Online support"), ProductOnlineSupportPage(), "lblSupport"));
    links->addStretch(1);
    text->addLayout(links);
    text->addSpacing(10);
    auto *licence = new QLabel(LicenceText(), this);
    licence->setObjectName(QStringLiteral("lblLicence"));
    licence->setTextFormat(Qt::PlainText);
    licence->setPalette(muted);
    text->addWidget(licence);

    auto *top = new QHBoxLayout;
    top->setSpacing(18);
    top->addWidget(logo, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 14);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // The dialog's size is fixed to the layout's size hint, so the user cannot resize it and it
    // follows its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Filled here and again in showEvent, so the label is never empty before the dialog is first
    // shown.
    lblVersion->setText(VersionText(ProductVersion(), QCoreApplication::applicationFilePath()));
}

// Version "1.2" gives "Version: 1.2 (rev)". An empty or one-character version drops the prefix,
// leaving just " (rev)".
QString TAboutBox::VersionText(const QString &version, const QString &executablePath)
{
    QString text;
    if (version.size() > 1)
        text = QStringLiteral("Version: ") + version;
    text += QStringLiteral(" (") + ProductRevision() + QStringLiteral(")");
    const QFileInfo exe(executablePath);
    // The date suffix is appended only when the path is non-empty and a file exists there.
    // Otherwise the text ends at the revision.
    if (!executablePath.isEmpty() && exe.exists())
        text +=
            QStringLiteral("  -  ") + QStringLiteral("2006/04/06 13:49:35"); // the revision's release date
    return text;
}

QString TAboutBox::LicenceText()
{
    // %1 is the Qt version reported at run time by qVersion(), which can differ from the version
    // the program was compiled against.
    return QStringLiteral("Free software under the GNU General Public License, version 3 or later.\n"
                          "Built with Qt %1 (LGPL-3), zlib (Zlib), libdeflate (MIT),\n"
                          "SQLite (public domain), libxml2 (MIT), pugixml (MIT) and\n"
                          "jemalloc (BSD-2-Clause); the simulator with cpp-httplib (MIT).")
        .arg(QLatin1String(qVersion()));
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Recomputed on every showing, because the same box may be shown more than once.
    lblVersion->setText(VersionText(ProductVersion(), QCoreApplication::applicationFilePath()));
    // The move comes after the base handler. For example, an available area of 1920x1040 has
    // centre (959,519); a 400x300 dialog has rect centre (199,149), so it moves to (760,370). If
    // there is no primary screen, the position is left alone.
    QDialog::showEvent(event);
    // Centred on the screen, as a fixed dialog.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
