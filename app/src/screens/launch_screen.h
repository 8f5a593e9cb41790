#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace vardelo {

class Navigator;

// The first screen: runs the launch chain and routes on to the route it answers.
class LaunchScreen : public QWidget {
    Q_OBJECT
public:
    // Returns the route to go to; throws when the launch cannot go on.
    using LaunchChain = std::function<QString()>;

    explicit LaunchScreen(Navigator* navigator, LaunchChain chain = {}, QWidget* parent = nullptr);

    // Opens the settings store and the per-user preference store, then answers
    // "/login" when a server was chosen before, else "/server_selection".
    static QString defaultLaunchChain();

    QString errorText() const;

public slots:
    void run();

private:
    Navigator* navigator_;
    LaunchChain chain_;
    QLabel* status_;
    QPushButton* retry_;
};

}  // namespace vardelo
