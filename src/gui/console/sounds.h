// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three sound players of the main window. Playing starts the file and returns at
// once. A missing file, a file that cannot be decoded or a machine without an audio
// device is skipped without a message.
#include "exchange/readerdispatcher.h"

#include <QObject>
#include <QString>
#include <memory>

class QSoundEffect;

class TSoundPlayers : public QObject, public TSoundListener
{
    Q_OBJECT
public:
    enum Sound { NewSession, NewMessage, ChatRequest };

    explicit TSoundPlayers(QObject *parent = nullptr);
    ~TSoundPlayers() override;

    // Plays the file on the player of that sound; false when it was skipped.
    bool Play(Sound sound, const QString &fileName);
    // The sound the update reader asks for, played on the player of its kind.
    void PlaySound(TSoundKind kind, const std::string &fileName) override;
    // The file the player was last given (empty before the first play).
    QString FileName(Sound sound) const;
    // False on a machine without an audio output device.
    static bool HasAudioOutput();

private:
    QSoundEffect *Player(Sound sound);

    // OnNewSession, OnNewMessage, OnChatRequest; created on first use.
    QSoundEffect *m_players[3] = {nullptr, nullptr, nullptr};
    QString m_files[3];
};
