#include <QApplication>

#include <gtest/gtest.h>

// One application object for every case of the executable: widgets, fonts
// and painting on the offscreen platform need it. It is never destroyed: the
// offscreen platform leaks its screens on destruction, and a global pointer
// keeps the living object reachable for the leak checker.
namespace {

int argc = 1;
char programName[] = "editor_view_tests";
char *argv[] = {programName, nullptr};
QApplication *application = nullptr;

class QtApplication : public testing::Environment
{
public:
    void SetUp() override
    {
        if (!application)
            application = new QApplication(argc, argv);
    }
};

testing::Environment *const environment = testing::AddGlobalTestEnvironment(new QtApplication);

} // namespace
