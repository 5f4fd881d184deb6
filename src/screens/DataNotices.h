#pragma once

#include <QString>
#include <QWidget>

class DataStore;
class MessageBar;
class QTimer;

// The bars at the top of the window that tell the user what became of their data: a change that
// could not be saved yet ("Thử lại"), a data file that could not be read and where its copy was
// kept, and a deletion that can still be undone ("Hoàn tác") for a few seconds. Hidden while it
// has nothing to say.
class DataNotices : public QWidget
{
    Q_OBJECT

public:
    static constexpr int undoSeconds = 10;

    static constexpr auto undoText = "Hoàn tác";
    static constexpr auto retryText = "Thử lại";

    explicit DataNotices(DataStore& store, QWidget* parent = nullptr);

    // Offers to undo the store's last deletion, told as `what`, until the undo timer runs out
    // or the bar is closed; then the deletion is final.
    void offerUndo(const QString& what);
    // A failure the user should know of, until the bar is closed.
    void showProblem(const QString& text);

    MessageBar* unsavedBar() const { return m_unsaved; }
    MessageBar* keptAsideBar() const { return m_keptAside; }
    MessageBar* undoBar() const { return m_undo; }
    MessageBar* problemBar() const { return m_problem; }

Q_SIGNALS:
    void undoRequested();
    // The offer ran out or was closed: the deletion is final.
    void undoOfferEnded();

private:
    void showUnsaved();
    void addKeptAside(const QString& fileName, const QString& keptPath);
    void endUndoOffer();
    void updateVisibility();

    DataStore& m_store;
    MessageBar* m_unsaved = nullptr;
    MessageBar* m_keptAside = nullptr;
    MessageBar* m_undo = nullptr;
    MessageBar* m_problem = nullptr;
    QTimer* m_undoTimer = nullptr;
    QStringList m_keptLines;
};
