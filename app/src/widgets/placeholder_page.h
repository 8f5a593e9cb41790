#pragma once

#include <QWidget>

namespace vardelo {

// A plain page for a route whose screen is not there yet.
class PlaceholderPage : public QWidget {
    Q_OBJECT
  public:
    PlaceholderPage(const QString& route, const QString& title, QWidget* parent = nullptr);
    const QString& route() const { return route_; }

  private:
    QString route_;
};

}  // namespace vardelo
