// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small loopback HTTP server for tests that need exact control of the bytes: it
// records every request (request line, headers, body) and answers each with the
// next queued raw response (or the last one again when the queue runs dry).
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

struct TFakeRequest
{
    QByteArray Method;
    QByteArray Target;
    QMap<QByteArray, QByteArray> Headers; // names in lower case
    QByteArray Body;
};

class TFakeHttpServer : public QObject
{
public:
    TFakeHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { OnRead(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return m_server.serverPort(); }
    QByteArray Base() const { return "127.0.0.1:" + QByteArray::number(Port()); }

    // A complete response with the given status, headers and body.
    static QByteArray Response(int status, const QByteArray &body, const QByteArray &extraHeaders = {},
                               const QByteArray &reason = "OK")
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
               "Connection: close\r\n\r\n" + body;
    }
    void Queue(const QByteArray &raw) { m_responses.push_back(raw); }
    // Requests are held without an answer while set (a server that hangs).
    void SetSilent(bool silent) { m_silent = silent; }
    // Answers come this late (the request is in flight meanwhile).
    void SetDelayMs(int ms) { m_delayMs = ms; }
    // Answers promise a long body and then send one byte every ms milliseconds, at most
    // limit bytes: a server that never lets the read time-out fire.
    void SetTrickle(int ms, int limit)
    {
        m_trickleMs = ms;
        m_trickleLimit = limit;
    }
    int TrickledBytes() const { return m_trickled; }
    // Answers come with this status and a body of total bytes (firstLine, then lines of
    // "x"), written as the client takes them: a body of any size without holding it.
    void SetStreamedBody(int status, qint64 total, const QByteArray &firstLine)
    {
        m_streamStatus = status;
        m_streamTotal = total;
        m_streamFirstLine = firstLine;
        m_streamed = 0;
    }
    // Body bytes handed to the socket so far.
    qint64 StreamedBytes() const { return m_streamed; }
    const QList<TFakeRequest> &Requests() const { return m_requests; }

    bool WaitForRequests(int count, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (m_requests.size() < count && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return m_requests.size() >= count;
    }

private:
    void OnRead(QTcpSocket *s)
    {
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        TFakeRequest req;
        const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.Method = first.value(0);
        req.Target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                req.Headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        }
        const qsizetype length = req.Headers.value("content-length", "0").toLongLong();
        if (buf.size() < headerEnd + 4 + length)
            return;
        req.Body = buf.mid(headerEnd + 4, length);
        m_buffers.remove(s);
        m_requests.append(req);
        if (m_silent)
            return;
        QByteArray raw = m_responses.empty() ? m_last : m_responses.front();
        if (!m_responses.empty()) {
            m_last = m_responses.front();
            m_responses.pop_front();
        }
        QPointer<QTcpSocket> socket(s);
        if (m_streamTotal > 0) {
            Stream(socket);
            return;
        }
        if (m_trickleMs > 0) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, this, [this, socket, timer] {
                if (!socket || socket->state() != QAbstractSocket::ConnectedState ||
                    m_trickled >= m_trickleLimit) {
                    timer->stop();
                    return;
                }
                socket->write("x");
                socket->flush();
                ++m_trickled;
            });
            timer->start(m_trickleMs);
            return;
        }
        auto answer = [socket, raw] {
            if (!socket)
                return;
            socket->write(raw);
            socket->flush();
            socket->disconnectFromHost();
        };
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, this, answer);
        else
            answer();
    }

    void Stream(QPointer<QTcpSocket> socket)
    {
        socket->write("HTTP/1.1 " + QByteArray::number(m_streamStatus) + " Failed\r\nContent-Length: " +
                      QByteArray::number(m_streamTotal) + "\r\nConnection: close\r\n\r\n");
        QByteArray piece(64 * 1024, 'x');
        for (qsizetype i = 79; i < piece.size(); i += 80)
            piece[i] = '\n';
        auto sent = std::make_shared<qint64>(0);
        auto pump = [this, socket, piece, sent] {
            // A little in flight at a time: the client decides how much is sent.
            while (socket && socket->state() == QAbstractSocket::ConnectedState &&
                   socket->bytesToWrite() < 256 * 1024 && *sent < m_streamTotal) {
                QByteArray next = *sent == 0 ? m_streamFirstLine + "\n" + piece : piece;
                next.truncate(static_cast<qsizetype>(std::min<qint64>(next.size(), m_streamTotal - *sent)));
                socket->write(next);
                *sent += next.size();
                m_streamed += next.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, this, pump);
        pump();
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    std::deque<QByteArray> m_responses;
    QByteArray m_last = Response(200, {});
    QList<TFakeRequest> m_requests;
    bool m_silent = false;
    int m_delayMs = 0;
    int m_trickleMs = 0;
    int m_trickleLimit = 0;
    int m_trickled = 0;
    int m_streamStatus = 0;
    qint64 m_streamTotal = 0;
    QByteArray m_streamFirstLine;
    qint64 m_streamed = 0;
};
