// Component access: moves the bytes of one component between host and device once the manager has
// put the firmware's update state machine into the download or upload state, through MCDA in chunks
// of at most 128 bytes, or through DMA pages announced by MCDD with a mailbox page for progress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config_model/fw_comps_mgr.h"

class AbstractComponentAccess
{
  public:
    // data: consecutive 32-bit words in host order, read on a write, filled on a read.
    virtual bool AccessComponent(uint32_t updateHandle, uint32_t offset, uint32_t size, uint32_t *data,
                                 bool write, const std::string &componentName,
                                 const FwProgress *progress) = 0;
    virtual int getLastError() { return lastError; }
    virtual int getLastRegStatus() { return lastRegStatus; }
    virtual ~AbstractComponentAccess() = default;

  protected:
    AbstractComponentAccess(mfile *device, FwCompsMgr *manager) : mf(device), manager(manager) {}
    void failRegister(int status);

    mfile *mf;
    FwCompsMgr *manager;
    int lastError = 0;
    int lastRegStatus = 0;
};

class DirectComponentAccess : public AbstractComponentAccess
{
  public:
    DirectComponentAccess(mfile *device, FwCompsMgr *manager) : AbstractComponentAccess(device, manager) {}
    bool AccessComponent(uint32_t updateHandle, uint32_t offset, uint32_t size, uint32_t *data, bool write,
                         const std::string &componentName, const FwProgress *progress) override;
};

class DMAComponentAccess : public AbstractComponentAccess
{
  public:
    DMAComponentAccess(mfile *device, FwCompsMgr *manager) : AbstractComponentAccess(device, manager) {}
    bool init();
    bool AccessComponent(uint32_t updateHandle, uint32_t offset, uint32_t size, uint32_t *data, bool write,
                         const std::string &componentName, const FwProgress *progress) override;

    static constexpr uint32_t kPageSize = 4096;

  private:
    struct Page {
        uint64_t physical;
        uint8_t *virt;
    };
    // Where a transfer is: the chunk prepared next, the bytes still to move and the data page it uses.
    struct Transfer {
        uint32_t updateHandle;
        uint32_t offset;
        uint32_t size;
        uint32_t *data;
        bool write;
        uint32_t remaining;
        int page;
        tools_open_mcdd_reg mcdd;
    };
    // Pages 0 and 1 carry data in turn; the firmware reports on each chunk in this one.
    static constexpr int kMailboxPage = 2;

    bool transfer(uint32_t updateHandle, uint32_t offset, uint32_t size, uint32_t *data, bool write,
                  const char *text, const FwProgress *progress);
    bool moveChunk(Transfer &t);
    void prepareChunk(Transfer &t);
    void advance(Transfer &t, uint32_t chunkSize);
    bool sendChunk(Transfer &t);
    bool awaitChunk(tools_open_mcdd_descriptor &desc);
    Page pages[3] = {};
    int pageCount = 0;
};

// A DMA access when DISABLE_DMA_ACCESS is not set, the firmware offers it and pages can be had; the
// direct access otherwise.
std::unique_ptr<AbstractComponentAccess> createComponentAccess(FwCompsMgr *manager, mfile *device,
                                                               bool dmaCaps);

// SMP attribute wrappers (method 1 get, 2 set): 1 for another method, else the wrapper's status.
int smpPortInfo(mfile *device, int method, uint32_t modifier, tools_open_ib_port_info &record);
int smpNodeInfo(mfile *device, int method, uint32_t modifier, tools_open_node_info &record);
int smpExtendedPortInfo(mfile *device, int method, uint32_t modifier,
                        tools_open_extended_ib_port_info &record);
int smpGeneralInfo(mfile *device, int method, uint32_t modifier, tools_open_smp_vsp_general_info &record);
int smpMgirHardwareInfo(mfile *device, reg_access_hca_mgir_hardware_info &record);
int smpMgirFwInfo(mfile *device, reg_access_hca_mgir_fw_info &record);
int smpMgirSwInfo(mfile *device, reg_access_hca_mgir_sw_info &record);

const char *componentStatusText(int status);
