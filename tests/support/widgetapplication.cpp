/*
 * Registers a GoogleTest global environment that creates the QApplication before the first test
 * and destroys it after the last.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

// Dialogs need a QApplication; one lives for the whole test program.
class WidgetApplication : public testing::Environment
{
public:
    void SetUp() override
    {
        // These are static because QApplication keeps references to argc and argv for its whole
        // life.
        static int argc = 1;
        static char name[] = "editor_app_tests";
        static char *argv[] = {name, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
    }

    void TearDown() override { m_application.reset(); }

private:
    std::unique_ptr<QApplication> m_application;
};

const testing::Environment *const widgetApplication = testing::AddGlobalTestEnvironment(new WidgetApplication);

} // namespace
