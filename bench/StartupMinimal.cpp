// The smallest Qt program with a comparable window: a dialog with a five-tab
// widget, four edits and a button on each tab. The start-up benchmark runs
// it with the same first-frame probe (FrameProbe.cpp) as the editor.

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
    return dialog.exec();
}
