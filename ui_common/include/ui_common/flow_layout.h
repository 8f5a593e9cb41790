#pragma once

#include <QLayout>
#include <QList>
#include <QMargins>

namespace vardelo::ui {

// Items left to right at their size hints, going on in a new row where the width ends.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, const QMargins& margins, int horizontalGap, int verticalGap);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
    int horizontalGap_;
    int verticalGap_;
};

}  // namespace vardelo::ui
