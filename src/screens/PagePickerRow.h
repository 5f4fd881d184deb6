#pragma once

#include "graph/MetaGraphClient.h"
#include "screens/RemoteAvatar.h"

#include <QAbstractButton>

class QVariantAnimation;
class ThemeManager;

// One Page of a User token in the add-page dialog: avatar, name, id and a round mark that turns
// into a green check when the row is the picked one. Clicking the row picks it. The picture is
// what `fetchPicture` gives (see RemoteAvatar).
class PagePickerRow : public QAbstractButton
{
    Q_OBJECT

public:
    PagePickerRow(const MetaGraphClient::ResolvedPage& page, const RemoteAvatar::PictureFetch& fetchPicture,
        ThemeManager& theme, QWidget* parent = nullptr);

    MetaGraphClient::ResolvedPage page() const { return m_page; }
    RemoteAvatar* avatar() const { return m_avatar; }

    bool isSelected() const { return m_selected; }
    // Moves the mark and the wash over 0.15 s.
    void setSelected(bool selected);

    static constexpr int selectionAnimationMs = 150;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MetaGraphClient::ResolvedPage m_page;
    ThemeManager& m_theme;
    RemoteAvatar* m_avatar;
    bool m_selected = false;
    qreal m_amount = 0; // 0 unselected look, 1 selected look
    QVariantAnimation* m_animation;
};
