#pragma once

#include "records/PageConfig.h"

#include <QAbstractButton>

class DataStore;
class CachedAvatar;
class ThemeManager;
class UnreadBubble;

// One Page on the Page rail: its 38 × 38 avatar, a 42 × 42 accent ring while selected, a
// green (connected) or orange dot on the lower right corner, and the unread count on the upper
// right, inside the ring, grey while the Page is muted. The tooltip is the Page name ("Page" when it has
// none), and for a Page whose token the Graph API rejected, what to do about it; the context menu mutes or
// unmutes the Page and deletes it. The widget is 44 × 44 so the ring fits. The selection is the button's
// checked state, so screen readers hear it; a dashed outline in the text colour shows the keyboard focus.
class PageBadge : public QAbstractButton
{
    Q_OBJECT

public:
    PageBadge(const PageConfig& page, DataStore& store, ThemeManager& theme, QWidget* parent = nullptr);

    PageConfig page() const { return m_page; }
    void setPage(const PageConfig& page);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    // Unread conversations, shown in the bubble when above 0.
    void setUnreadCount(int count);
    void setMuted(bool muted);

    CachedAvatar* avatar() const { return m_avatar; }
    UnreadBubble* unreadBubble() const { return m_bubble; }
    QSize sizeHint() const override;

    static constexpr int outerSize = 44;
    static constexpr int pictureSize = 38;
    static constexpr auto deleteText = "Xóa Page";
    static constexpr auto muteText = "Tắt thông báo";
    static constexpr auto unmuteText = "Bật thông báo";
    // The second line of the tooltip of a Page whose token was rejected.
    static constexpr auto rejectedTokenText
        = "Token của Page đã hết hạn hoặc bị thu hồi. Hãy xóa Page và thêm lại bằng token mới.";
    // The states in the accessible description.
    static constexpr auto selectedText = "đang chọn";
    static constexpr auto connectedText = "đã kết nối";
    static constexpr auto disconnectedText = "chưa kết nối";
    static constexpr auto mutedText = "đã tắt thông báo";
    // After the exact count: "3 cuộc trò chuyện chưa đọc".
    static constexpr auto unreadText = "cuộc trò chuyện chưa đọc";

Q_SIGNALS:
    void deleteRequested(const PageConfig& page);
    // `muted`: what the user asked for, true to mute.
    void muteRequested(const PageConfig& page, bool muted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // The selection mirrors the Page list; a click only asks it to change.
    void nextCheckState() override { }
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Overlay;

    PageConfig m_page;
    ThemeManager& m_theme;
    CachedAvatar* m_avatar;
    Overlay* m_overlay;
    UnreadBubble* m_bubble;
    bool m_muted = false;
    bool m_keyboardFocus = false;

    void refreshText();
};
