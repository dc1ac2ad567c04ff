#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Writes MAT 4 result files of the simulation environment, as its runs leave them.

struct ResultVariable
{
    QString name;
    QString description;
    double matrixNumber;
    double columnNumber;
};

// What a result file holds, independent of its storage order.
struct ResultContent
{
    QVector<ResultVariable> variables;
    // data_1: the values at the start and at the end of the run, one per column number.
    QVector<double> start;
    QVector<double> end;
    // data_2: one series over the time points per column number.
    QVector<QVector<double>> series;
    bool transposed = false;
    bool singleConstants = false;
    QString version = QStringLiteral("1.1");
    int descriptionCount = -1;
};

// Writes `content` to `path` as a result file; fails the running test on a refused step.
void writeResultFile(const QString &path, const ResultContent &content);
