// The application client: creates the application protocol for the base
// facade and forwards the scenario, childbirth, drug and publication
// commands to it.
#include "AppClient.h"

#include "AppProtocol.h"

namespace com_zir {

// Adds a thin layer over the AppProtocol that the constructor installs: calls reach it through
// app(), and its Result comes back unchanged. Override, reset and delta publication meet in
// publishAs and differ only in the mode passed, with the single, vector and pointer forms all
// reduced to a pointer and a count. Signals and scenario commands go to protocol methods of their
// own, which check the active scenario where they need one.
AppClient::AppClient(uint32_t options) : CSClient(options)
{
    // app() depends on this object being an AppProtocol, so it has to be installed before the
    // first forwarded call.
    setProtocol(new AppProtocol(options));
}

AppProtocol* AppClient::app() const
{
    // The cast has no runtime check: with another protocol type installed, using the result would
    // be undefined behaviour.
    return static_cast<AppProtocol*>(protocol());
}

CSClient::Result AppClient::startKeepAlive()
{
    return app()->startKeepAlive();
}

CSClient::Result AppClient::stopKeepAlive()
{
    return app()->stopKeepAlive();
}

CSClient::Result AppClient::sendKeepAlive()
{
    return app()->sendKeepAlive();
}

CSClient::Result AppClient::publishAs(const Parameter* parameters, size_t count, uint32_t mode)
{
    return app()->publishParameters(parameters, count, mode);
}

CSClient::Result AppClient::publishOverrideParameter(const Parameter& parameter)
{
    // The parameter is passed in place as an array of one.
    return publishAs(&parameter, 1, AppProtocol::PUBLISH_OVERRIDE);
}

CSClient::Result AppClient::publishOverrideParameters(const std::vector<Parameter>& parameters)
{
    // An empty vector is a success that never reaches the protocol, and its data() may be null.
    // The pointer form has no such check and passes a count of 0 on.
    return parameters.empty() ? SUCCESS : publishOverrideParameters(parameters.data(), parameters.size());
}

CSClient::Result AppClient::publishOverrideParameters(const Parameter* parameters, size_t count)
{
    return publishAs(parameters, count, AppProtocol::PUBLISH_OVERRIDE);
}

CSClient::Result AppClient::resetOverrideParameter(const Parameter& parameter)
{
    return publishAs(&parameter, 1, AppProtocol::PUBLISH_RELEASE);
}

CSClient::Result AppClient::resetOverrideParameters(const std::vector<Parameter>& parameters)
{
    return parameters.empty() ? SUCCESS : resetOverrideParameters(parameters.data(), parameters.size());
}

CSClient::Result AppClient::resetOverrideParameters(const Parameter* parameters, size_t count)
{
    return publishAs(parameters, count, AppProtocol::PUBLISH_RELEASE);
}

CSClient::Result AppClient::publishDeltaParameter(const Parameter& parameter)
{
    return publishAs(&parameter, 1, AppProtocol::PUBLISH_DELTA);
}

CSClient::Result AppClient::publishDeltaParameters(const std::vector<Parameter>& parameters)
{
    return parameters.empty() ? SUCCESS : publishDeltaParameters(parameters.data(), parameters.size());
}

CSClient::Result AppClient::publishDeltaParameters(const Parameter* parameters, size_t count)
{
    return publishAs(parameters, count, AppProtocol::PUBLISH_DELTA);
}

CSClient::Result AppClient::sendSignalParameter(const Parameter& parameter, uint32_t duration)
{
    // Unlike the publications above, a signal is a command on the active simulation and gives
    // NO_ACTIVE_SCE without one.
    return app()->publishSignalParameter(parameter, duration);
}

CSClient::Result AppClient::loadSce(uint32_t sce, uint32_t tag)
{
    return app()->loadSce(sce, tag);
}

CSClient::Result AppClient::startSce(uint32_t sce, uint32_t tag)
{
    // When a scenario is already loaded, this starts that simulation instead of opening a new one.
    return app()->startSce(sce, tag);
}

CSClient::Result AppClient::stopSce()
{
    return app()->stopSce();
}

CSClient::Result AppClient::bookmarkPatient(uint32_t number)
{
    return app()->bookmarkPatient(number);
}

CSClient::Result AppClient::rewindPatient(uint32_t number)
{
    return app()->rewindPatient(number);
}

CSClient::Result AppClient::savePatient(uint32_t number)
{
    return app()->savePatient(number);
}

CSClient::Result AppClient::deliverBaby()
{
    return app()->deliverBaby();
}

CSClient::Result AppClient::pauseDelivery(bool pause)
{
    return app()->pauseDelivery(pause);
}

CSClient::Result AppClient::transferToPostpartum()
{
    return app()->transferToPostpartum();
}

CSClient::Result AppClient::administerDrug(const std::string& name, DrugAdministrationMode mode, float dose)
{
    return app()->administerDrug(name, mode, dose);
}

CSClient::Result AppClient::resetDrugConcentration(const std::string& name)
{
    return app()->resetDrugConcentration(name);
}

CSClient::Result AppClient::setSimulationMode(SimulationMode mode)
{
    return app()->setSimulationMode(mode);
}

AppClient::ActiveSce AppClient::getActiveSce() const
{
    // The caller gets a copy, so later events do not show in it.
    return app()->getActiveSce();
}

CSClient::Result AppClient::refreshActiveSces()
{
    return app()->refreshActiveSces();
}

} // namespace com_zir
