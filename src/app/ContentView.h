#pragma once

#include <QWidget>

class DataStore;
class MainWidget;

// The root of the window: shows the main widget and announces the first time it appears
// on screen (once its first frame is out), when the last Page opens again and the launch
// actions run. Mode and accent reach it through the palettes of the application and its window.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(QWidget* parent = nullptr);
    explicit ContentView(DataStore& store, QWidget* parent = nullptr);

    MainWidget& mainWidget() const { return *m_mainWidget; }

Q_SIGNALS:
    // Once per view, one event-loop turn after its window first showed it on screen: the work
    // started then never delays the first frame.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWidget* m_mainWidget = nullptr;
    bool m_watchingFirstFrame = false;
};
