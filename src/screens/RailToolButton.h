#pragma once

#include <QAbstractButton>
#include <QPointer>

class QAction;

// An icon-only tool button of a rail: no border and no background, the symbol centred in a
// 32 × 32 box that reacts to clicks as a whole, the tooltip doubling as its accessible name.
class RailToolButton : public QAbstractButton
{
    Q_OBJECT

public:
    RailToolButton(const QString& iconName, int glyphSize, const QString& toolTip, QWidget* parent = nullptr);

    QString iconName() const { return m_iconName; }
    void setIconName(const QString& iconName);

    // A click triggers the action and the button follows its enabled state; the button keeps
    // its own symbol and tooltip, so that the menu may word the same command differently.
    void setAction(QAction* action);
    QAction* action() const { return m_action; }

    // The clickable box, 32 × 32 unless set otherwise.
    void setBoxSize(int side);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<QAction> m_action;
    QString m_iconName;
    int m_glyphSize;
    int m_boxSize = 32;
    bool m_hovered = false;
};
