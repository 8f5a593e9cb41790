#pragma once

#include <QLabel>
#include <QStringList>

#include <algorithm>

#include "screens/sync/shared/pass_loop.h"

namespace vardelo {

// The line a view shows while its pass has heard nothing from the agent for too long (or, where
// a view says more, one of its other texts); hidden until then.
// Its place stays kept while it is hidden, and it is as tall as the tallest of its texts at the
// width it is given, so what lies below does not move when it comes and goes or changes its text
// (a click aimed at a chip would land beside it).
class SilenceNotice : public QLabel {
  public:
    SilenceNotice(QStringList texts, QWidget* parent)
        : QLabel(texts.value(0), parent), texts_(std::move(texts)), measure_(new QLabel(this)) {
        measure_->setTextFormat(Qt::PlainText);
        measure_->hide();
    }

    QSize sizeHint() const override {
        QSize hint = QLabel::sizeHint();
        if (wordWrap()) {
            hint.setHeight(heightForWidth(hint.width()));
            return hint;
        }
        for (const QString& text : texts_) hint = hint.expandedTo(measured(text).sizeHint());
        return hint;
    }
    QSize minimumSizeHint() const override {
        QSize hint = QLabel::minimumSizeHint();
        if (wordWrap()) return hint;
        for (const QString& text : texts_) hint.setHeight(std::max(hint.height(), measured(text).minimumSizeHint().height()));
        return hint;
    }
    int heightForWidth(int width) const override {
        int height = QLabel::heightForWidth(width);
        if (!wordWrap()) return height;
        for (const QString& text : texts_) height = std::max(height, measured(text).heightForWidth(width));
        return height;
    }

  private:
    // A hidden twin of this line with `text`: the same font, margins and wrapping, so it needs
    // what this line would need showing that text.
    QLabel& measured(const QString& text) const {
        measure_->setFont(font());
        measure_->setContentsMargins(contentsMargins());
        measure_->setIndent(indent());
        measure_->setMargin(margin());
        measure_->setWordWrap(wordWrap());
        measure_->setText(text);
        return *measure_;
    }

    QStringList texts_;
    QLabel* measure_;
};

// `texts` are the lines the notice may show, the first shown first.
inline QLabel* makeSilenceNotice(QWidget* parent, int sideMargin,
                                 QStringList texts = {PassLoop::kNotAnswering}) {
    auto* notice = new SilenceNotice(std::move(texts), parent);
    notice->setObjectName(QStringLiteral("agentSilenceNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice->setContentsMargins(sideMargin, 4, sideMargin, 4);
    QSizePolicy policy = notice->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    notice->setSizePolicy(policy);
    notice->hide();
    return notice;
}

}  // namespace vardelo
