#pragma once

#include <QWidget>

class MKPGroup;
class MKPGroupTemp;
class MKPGroupVolt;
struct MKPSettings;

namespace Ui {
class GroupContainerWidget;
}

// One group on the deviations page: its title over its voltage and temperature charts. Passes
// the charts' width wish upwards, tagged with the group's id.
class GroupContainerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GroupContainerWidget(QWidget* parent = nullptr);
    ~GroupContainerWidget() override;

    void setGroupLabel(const QString& text);
    void setGroup(MKPGroup* g);
    void setSettings(MKPSettings* s);
    void showValues(bool show);
    void updateValues();

    MKPGroup* getGroup() const { return group; }
    MKPGroupVolt* voltChart() const;
    MKPGroupTemp* tempChart() const;
    QString groupLabel() const;

signals:
    void needResize(int width, int groupId);

private slots:
    void handleChildResize(int width);

private:
    Ui::GroupContainerWidget* ui;
    int lastWidth;
    MKPGroup* group = nullptr;
};
