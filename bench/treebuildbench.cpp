#include "benchtimer.h"
#include "group.h"

#include <QRandomGenerator>

#include <algorithm>
#include <string>
#include <vector>

// Builds a group of 100,000 children inserted in random name order, each name
// decoded as a reader does, and compares with sorting the same nodes into
// child order in one go.
int main()
{
    const int childCount = 100000;
    const double targetMs = 500;
    std::vector<std::string> names;
    for (int i = 0; i < childCount; ++i)
        names.push_back("Signal_" + std::to_string(i));
    std::shuffle(names.begin(), names.end(), *QRandomGenerator::global());

    const double buildMs = bestMilliseconds(3, [&] {
        Group group(QStringLiteral("g"));
        for (const std::string &name : names)
            group.addChild(new Group(QString::fromUtf8(name.data(), int(name.size()))));
    });

    std::vector<Object *> nodes;
    for (const std::string &name : names)
        nodes.push_back(new Group(QString::fromUtf8(name.data(), int(name.size()))));
    const double sortMs = bestMilliseconds(3, [&] {
        std::vector<Object *> order = nodes;
        std::stable_sort(order.begin(), order.end(), [](const Object *a, const Object *b) {
            return Object::compareNames(a->name, b->name) < 0;
        });
    });
    for (Object *node : nodes)
        delete node;

    printComparison("addChild x 100000, random name order", buildMs, "stable_sort of the same nodes", sortMs);
    std::printf("  target: under %.0f ms -> %s\n", targetMs, buildMs < targetMs ? "met" : "MISSED");
    return buildMs < targetMs ? 0 : 1;
}
