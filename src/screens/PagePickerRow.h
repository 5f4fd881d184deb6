#pragma once

#include "graph/MetaGraphClient.h"
#include "screens/ElidedLabel.h"
#include "screens/RemoteAvatar.h"

#include <QAbstractButton>

class QVariantAnimation;
class ThemeManager;

// One Page of a User token in the add-page dialog: avatar, name, id and a round mark that turns
// into a green check while the row is picked. A checkable button: clicking it, or Space or Enter
// while it has the focus, toggles it, and its accessible state says whether it is checked. A Page
// the account already has shows "Đã thêm" and a grey check, and cannot be picked. The picture is
// what `fetchPicture` gives (see RemoteAvatar).
class PagePickerRow : public QAbstractButton
{
    Q_OBJECT

public:
    PagePickerRow(const MetaGraphClient::ResolvedPage& page, const RemoteAvatar::PictureFetch& fetchPicture,
        ThemeManager& theme, QWidget* parent = nullptr);

    MetaGraphClient::ResolvedPage page() const { return m_page; }
    RemoteAvatar* avatar() const { return m_avatar; }

    // Picked: the checked state. Moves the mark and the wash over 0.15 s.
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }

    // A Page already added: not picked, not pickable, marked as added.
    bool isAlreadyAdded() const { return m_alreadyAdded; }
    void setAlreadyAdded(bool added);
    QLabel* addedLabel() const { return m_addedLabel; }

    static constexpr int selectionAnimationMs = 150;

    // The row as it looks over the window of `palette`, `amount` of the way from unpicked (0) to
    // picked (1), and its secondary text, readable on both ends.
    static QColor background(const ThemeManager& theme, const QPalette& palette, qreal amount);
    static QColor secondaryTextColor(const ThemeManager& theme, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void animateTo(bool selected);
    void refreshSecondaryText();

    MetaGraphClient::ResolvedPage m_page;
    ThemeManager& m_theme;
    RemoteAvatar* m_avatar;
    QLabel* m_addedLabel;
    QLabel* m_idLabel = nullptr;
    bool m_alreadyAdded = false;
    qreal m_amount = 0; // 0 unselected look, 1 selected look
    QVariantAnimation* m_animation;
};
