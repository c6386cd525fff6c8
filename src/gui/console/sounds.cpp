// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/sounds.h"

#include "util/codepage.h"

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

TSoundPlayers::TSoundPlayers(QObject *parent) : QObject(parent) {}

TSoundPlayers::~TSoundPlayers() = default;

bool TSoundPlayers::HasAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

QSoundEffect *TSoundPlayers::Player(Sound sound)
{
    // Names follow the Sound order NewSession, NewMessage, ChatRequest.
    static const char *const names[3] = {"OnNewSession", "OnNewMessage", "OnChatRequest"};
    // A reference into the array, so the new player is stored there and reused; this object owns
    // it as parent.
    QSoundEffect *&player = m_players[sound];
    if (!player) {
        player = new QSoundEffect(this);
        player->setObjectName(QLatin1String(names[sound]));
    }
    return player;
}

bool TSoundPlayers::Play(Sound sound, const QString &fileName)
{
    // A missing or non-regular file leaves the previously recorded name in place.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    // The name is recorded before the audio check, so FileName reports it even on a machine
    // without output.
    m_files[sound] = fileName;
    if (!HasAudioOutput())
        return false;
    QSoundEffect *player = Player(sound);
    const QUrl url = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath());
    // The source is reset only when the file changes; the same file plays again without reloading.
    if (player->source() != url)
        player->setSource(url);
    // A source still loading starts once it is ready; one that failed stays silent.
    player->play();
    return true;
}

QString TSoundPlayers::FileName(Sound sound) const
{
    return m_files[sound];
}

void TSoundPlayers::PlaySound(TSoundKind kind, const std::string &fileName)
{
    // NewUser maps to the NewSession player; Play's result is ignored here.
    const QString file = FromCodePage(fileName);
    switch (kind) {
    case TSoundKind::ChatRequest:
        Play(ChatRequest, file);
        break;
    case TSoundKind::NewMessage:
        Play(NewMessage, file);
        break;
    case TSoundKind::NewUser:
        Play(NewSession, file);
        break;
    }
}
