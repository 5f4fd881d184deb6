#pragma once

#include <QWidget>

// The count of a badge's unread conversations: a red pill with the number in white ("99+"
// above 99), ringed in the window colour so it stands off the picture under it; grey for a
// muted Page, which still has its conversations but asks for no attention. Hidden at 0.
// The badge places it with anchorTopRight(); it grows to the left as the text widens.
class UnreadBubble : public QWidget
{
    Q_OBJECT

public:
    explicit UnreadBubble(QWidget* badge);

    int count() const { return m_count; }
    void setCount(int count);
    // What the bubble shows: the count, "99+" above 99, empty at 0 or below.
    QString text() const;
    void setMuted(bool muted);

    // The painted pill's top right corner, in the badge's coordinates.
    void anchorTopRight(QPointF corner);

    // The pill's height; a single digit makes it a circle.
    static constexpr qreal pillHeight = 14;
    // The window-coloured ring around the pill.
    static constexpr qreal haloWidth = 1.5;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The pill's width follows the font.
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    qreal pillWidth() const;
    QFont textFont() const;

    int m_count = 0;
    bool m_muted = false;
    QPointF m_corner;
};
