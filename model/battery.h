#pragma once

#include "model/mkpsettings.h"

class MKPWidget;
class MKPGroup;

// What changed in a battery, for the tile that shows it.
enum class BatteryChange
{
    All,
    Group,
    Settings,
    Voltage,
    Temperature,
    State,
    Confirmation,
    DataLoss
};

// Why a battery's values stopped coming, if they did.
enum class DataLoss
{
    None,
    NoLink,   // its device, its module or the channel to them does not answer
    NoSensor, // the device answers but reports no sensor on the battery's channel
};

// One battery at MSD 0..15 : MKP 0..7. Lives in the main window's table and is never
// moved: groups, tiles and the polling code refer to it by address. Its tile observes it: every
// change is announced through notify(), and the tile reads the values itself.
class Battery
{
public:
    Battery(int id, int msd, int mkp);

    int getID() const { return id; }
    int getMSD() const { return msd; }
    int getMKP() const { return mkp; }

    MKPGroup* getGroup() const { return group; }
    int getGroupId() const;
    void setGroup(MKPGroup* g);

    void setVolt(double v);
    double getVolt() const { return voltage; }
    void setTemperature(double t);
    double getTemperature() const { return temperature; }

    void setMKPWidget(MKPWidget* w);
    MKPWidget* getMKPWidget() const { return widget; }
    void setSettings(MKPSettings* s);
    MKPSettings* getSettings() const { return settings; }

    void select(bool enabled);
    void hideIfWithoutGroup(bool hide);

    void setState(MKPState s);
    MKPState getState() const { return state; }

    void setTurnedOff(bool off);
    bool isTurnedOff() const { return turnedOff; }

    MKPState getStateVoltage() const;
    MKPState getStateTemperature() const;
    MKPState getOldStateVoltage() const { return oldStateVoltage; }
    MKPState getOldStateTemperature() const { return oldStateTemperature; }

    // The values stopped (NoLink, NoSensor): the battery leaves the evaluation and its group's
    // averages, and its states keep their last values, unknown now. None: values came back, it
    // takes part again and the next evaluation decides.
    void setDataLoss(DataLoss why);
    DataLoss dataLoss() const { return loss; }

    void setIsConfirmed(bool confirmed);
    bool getIsConfirmed() const { return isConfirmed; }

    void setStateVoltage(MKPState s);
    void setStateTemperature(MKPState s);

    void updateTemperature();
    void updateVoltage();
    void updateState();

    void clear();

private:
    // The one place where the battery tells its tile; the tile reads what it shows.
    void notify(BatteryChange change);

    int id;
    int msd;
    int mkp;
    double temperature = 0.0;
    double voltage = 0.0;
    MKPWidget* widget = nullptr;
    MKPSettings* settings = nullptr;
    MKPState state = Off;
    MKPState stateVoltage = Off;
    MKPState stateTemperature = Off;
    MKPState oldStateVoltage = Off;
    MKPState oldStateTemperature = Off;
    MKPGroup* group = nullptr;
    bool isConfirmed = false;
    bool turnedOff = false;
    DataLoss loss = DataLoss::None;
};
