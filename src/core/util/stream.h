// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A memory stream with a position: what the HTTP updater reads a reply into and what
// the inflater and the debug log work on. Reads and writes start at the position and
// move it; a write past the end extends the stream.
#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>

class TMemoryStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray data) : m_data(std::move(data)) {}

    qint64 Size() const { return m_data.size(); }
    qint64 Position() const { return m_position; }
    // Clamped to 0 .. Size().
    void SetPosition(qint64 position) { m_position = std::clamp<qint64>(position, 0, m_data.size()); }
    void Rewind() { m_position = 0; }

    // Copies up to count bytes from the position; returns how many were read.
    qint64 Read(char *buffer, qint64 count)
    {
        const qint64 n = std::clamp<qint64>(m_data.size() - m_position, 0, std::max<qint64>(count, 0));
        std::copy_n(m_data.constData() + m_position, n, buffer);
        m_position += n;
        return n;
    }
    // The bytes from the position to the end; the position moves to the end.
    QByteArray ReadAll()
    {
        QByteArray rest = m_data.mid(m_position);
        m_position = m_data.size();
        return rest;
    }
    void Write(QByteArrayView bytes)
    {
        const qint64 end = m_position + bytes.size();
        if (end > m_data.size())
            m_data.resize(end);
        std::copy_n(bytes.data(), bytes.size(), m_data.data() + m_position);
        m_position = end;
    }
    // Empties the stream.
    void Clear()
    {
        m_data.clear();
        m_position = 0;
    }

    const QByteArray &Data() const { return m_data; }
    void SetData(QByteArray data)
    {
        m_data = std::move(data);
        m_position = 0;
    }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};
