#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <memory>

#include "presentation/design/design_environment.h"
#include "support/fake_detail_panel_model.h"

namespace kelvra::test {

// A design environment of the test's own (light, motion on) and the fake model, with helpers to
// make a concept and find controls by name.
class DetailPanelFixture : public ::testing::Test {
protected:
    DesignEnvironment design;
    FakeDetailPanelModel model;

    void SetUp() override {
        design.setDarkAppearance(false);
        design.accessibility().setReduceMotion(false);
    }

    static NodeInfo concept_(const std::string& title, NodeState state = NodeState::expanded) {
        NodeInfo node;
        node.id = Uuid::random();
        node.title = title;
        node.state = state;
        return node;
    }

    template <class T = QWidget>
    static T* find(const QWidget* root, const QString& name) {
        return root->findChild<T*>(name);
    }
    // Whether the named control exists and would be seen (its own and its ancestors' visibility).
    static bool shows(const QWidget* root, const QString& name) {
        const QWidget* w = root->findChild<QWidget*>(name);
        return w && w->isVisibleTo(root->window());
    }
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        button->click();
        QApplication::processEvents();
    }
};

}  // namespace kelvra::test
