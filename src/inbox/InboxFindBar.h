#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QWebEngineFindTextResult;
class QWebEngineView;

// A small bar in the top right corner of its parent that finds text in the page the web view
// shows: typing finds the first match, Enter the next one, Shift+Enter the previous one; Escape
// closes the bar and clears the highlight.
class InboxFindBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr auto placeholderText = "Tìm trong trang";

    InboxFindBar(QWebEngineView* view, QWidget* parent);

    QLineEdit* field() const { return m_field; }

    // Shows the bar with the field focused and its text selected, finding it again.
    void open();
    // Hides the bar, clears the highlight and gives the page the focus back.
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void find(bool backward);
    void showResult(const QWebEngineFindTextResult& result);
    void place();

    QPointer<QWebEngineView> m_view;
    QLineEdit* m_field = nullptr;
    QLabel* m_count = nullptr;
};
