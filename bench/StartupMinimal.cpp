// The smallest Qt program with a comparable window: a dialog with a five-tab
// widget and a few edits. Writes one byte to standard output when its first
// frame is drawn, then ends at once.

#include "FirstFrame.h"

#include <QApplication>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Minimal"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    layout->addWidget(tabs);
    for (const char* name : {"One", "Two", "Three", "Four", "Five"}) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        for (int i = 0; i < 4; ++i)
            form->addRow(QStringLiteral("Field %1:").arg(i), new QLineEdit(page));
        form->addRow(new QPushButton(QStringLiteral("Save"), page));
        tabs->addTab(page, QString::fromLatin1(name));
    }
    dialog.show();
    ReportFirstFrame(&dialog);
    return QApplication::exec();
}
