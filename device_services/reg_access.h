// Register-access wrappers: one function per device register, each packing the caller's record
// into the register's wire form, reading (method 1) or writing (method 2) it through mreg_access,
// and unpacking the answer back into the same record.
//
// Every wrapper returns an me_status code: 0 on success, ME_MEM_ERROR when the wire buffer cannot
// be allocated, ME_REG_ACCESS_BAD_METHOD (257) for a method other than the register takes,
// ME_BAD_PARAMS when a variable register's record asks for more bytes than its layout holds, and
// otherwise what mreg_access returns. After an access the record holds the buffer's content even
// when the access failed (the packed request itself when the device did not answer); the part
// of a variable register that the device does not send back keeps the request.
#pragma once

#include <cstdint>

#include "device_access/vdra.h"

// The records, by declaration only: a user includes the layout family of the registers it fills.
struct ovkfw_register_mfai;
struct reg_access_hca_debug_cap;
struct reg_access_hca_fpga_cap;
struct reg_access_hca_fpga_ctrl;
struct reg_access_hca_mcc_reg;
struct reg_access_hca_mcda_reg;
struct reg_access_hca_mcqi_reg;
struct reg_access_hca_mcqs_reg;
struct reg_access_hca_mfrl_reg_ext;
struct reg_access_hca_mgir;
struct reg_access_hca_mpcir_ext;
struct reg_access_hca_mqis_reg;
struct reg_access_hca_mtrc_cap_reg;
struct reg_access_hca_pcnr_reg;
struct reg_access_hca_resource_dump;
struct reg_access_hca_strs_fault_inject_reg;
struct reg_access_hca_strs_mini_flow_reg;
struct reg_access_hca_strs_resource_reg;
struct reg_access_hca_strs_stop_toggle_reg;
struct reg_access_switch_icam_reg_ext;
struct reg_access_switch_icsr_ext;
struct register_access_gld_mtmp;
struct register_access_gld_pmaos;
struct register_access_mcia;
struct register_access_mfba;
struct register_access_mfbe;
struct register_access_mfpa;
struct register_access_paos;
struct register_access_pgmp;
struct register_access_pgps;
struct register_access_plib;
struct register_access_plsrp;
struct register_access_plts;
struct register_access_pmlp_code_style;
struct register_access_pptcs;
struct register_access_ppts;
struct register_access_ptys;
struct tools_mdfcr;
struct tools_mdrcr;
struct tools_mgpir;
struct tools_mjtag;
struct tools_open_mcam;
struct tools_open_mcdd_reg;
struct tools_open_mfmc;
struct tools_open_mfpa;
struct tools_open_mgnle;
struct tools_open_mirc_reg;
struct tools_open_mlock;
struct tools_open_mnva;
struct tools_open_mnvgn;
struct tools_open_mnvi;
struct tools_open_mnvia;
struct tools_open_mvts;
struct tools_open_nvda;
struct tools_open_nvdi;
struct tools_open_nvia;
struct tools_open_nvqc;
struct tools_open_nvqgc;
struct tools_open_pmdic;
struct tools_open_pmdio;
struct trevain_ppcnt_reg;
struct trevain_ricnt;
struct trevain_ritr;
struct trevain_sbcm;
struct trevain_sbmm;
struct trevain_sbpm;
struct trevain_sbpr;

// The library's constant text of a status code; never freed.
const char *reg_access_status_text(int status);

// Port and switch registers.
int reg_access_pptcs(mfile *mf, int method, struct register_access_pptcs *reg);
int reg_access_ritr(mfile *mf, int method, struct trevain_ritr *reg);
int reg_access_ricnt(mfile *mf, int method, struct trevain_ricnt *reg);
int reg_access_ppcnt(mfile *mf, int method, struct trevain_ppcnt_reg *reg);
int reg_access_pcnr(mfile *mf, int method, struct reg_access_hca_pcnr_reg *reg);
int reg_access_sbpr(mfile *mf, int method, struct trevain_sbpr *reg);
int reg_access_sbmm(mfile *mf, int method, struct trevain_sbmm *reg);
int reg_access_sbcm(mfile *mf, int method, struct trevain_sbcm *reg);
int reg_access_sbpm(mfile *mf, int method, struct trevain_sbpm *reg);
int reg_access_pgmp(mfile *mf, int method, struct register_access_pgmp *reg);
int reg_access_ppts(mfile *mf, int method, struct register_access_ppts *reg);
int reg_access_plts(mfile *mf, int method, struct register_access_plts *reg);
int reg_access_plsrp(mfile *mf, int method, struct register_access_plsrp *reg);
int reg_access_pgps(mfile *mf, int method, struct register_access_pgps *reg);
int reg_access_paos(mfile *mf, int method, struct register_access_paos *reg);
int reg_access_pmaos(mfile *mf, int method, struct register_access_gld_pmaos *reg);
int reg_access_ptys(mfile *mf, int method, struct register_access_ptys *reg);
int reg_access_mcia(mfile *mf, int method, struct register_access_mcia *reg);
int reg_access_mtmp(mfile *mf, int method, struct register_access_gld_mtmp *reg);
int reg_access_pmlp(mfile *mf, int method, struct register_access_pmlp_code_style *reg);
int reg_access_plib(mfile *mf, int method, struct register_access_plib *reg);
int reg_access_icam(mfile *mf, int method, struct reg_access_switch_icam_reg_ext *reg);
int reg_access_icsr(mfile *mf, int method, struct reg_access_switch_icsr_ext *reg);

// Stress and debug registers.
int reg_access_strs_stop_toggle(mfile *mf, int method, struct reg_access_hca_strs_stop_toggle_reg *reg);
int reg_access_strs_fault_inject(mfile *mf, int method, struct reg_access_hca_strs_fault_inject_reg *reg);
int reg_access_strs_mini_flow(mfile *mf, int method, struct reg_access_hca_strs_mini_flow_reg *reg);
int reg_access_strs_resource(mfile *mf, int method, struct reg_access_hca_strs_resource_reg *reg);
int reg_access_fpga_cap(mfile *mf, int method, struct reg_access_hca_fpga_cap *reg);
int reg_access_fpga_ctrl(mfile *mf, int method, struct reg_access_hca_fpga_ctrl *reg);
int reg_access_resource_dump(mfile *mf, int method, struct reg_access_hca_resource_dump *reg);
int reg_access_debug_cap(mfile *mf, int method, struct reg_access_hca_debug_cap *reg);
int reg_access_mjtag(mfile *mf, int method, struct tools_mjtag *reg);
int reg_access_pmdio(mfile *mf, int method, struct tools_open_pmdio *reg);  // set only
int reg_access_pmdic(mfile *mf, int method, struct tools_open_pmdic *reg);  // get only

// Management registers.
int reg_access_mgir(mfile *mf, int method, struct reg_access_hca_mgir *reg);
int reg_access_mgpir(mfile *mf, int method, struct tools_mgpir *reg);
int reg_access_mdfcr(mfile *mf, int method, struct tools_mdfcr *reg);
int reg_access_mdrcr(mfile *mf, int method, struct tools_mdrcr *reg);
int reg_access_mcam(mfile *mf, int method, struct tools_open_mcam *reg);
int reg_access_mtrc_cap(mfile *mf, int method, struct reg_access_hca_mtrc_cap_reg *reg);
int reg_access_mqis(mfile *mf, int method, struct reg_access_hca_mqis_reg *reg);
int reg_access_mfrl(mfile *mf, int method, struct reg_access_hca_mfrl_reg_ext *reg);
int reg_access_mpcir(mfile *mf, int method, struct reg_access_hca_mpcir_ext *reg);
int reg_access_mvts(mfile *mf, int method, struct tools_open_mvts *reg);
int reg_access_mlock(mfile *mf, int method, struct tools_open_mlock *reg);

// Non-volatile configuration registers.
int reg_access_mnva(mfile *mf, int method, struct tools_open_mnva *reg);
int reg_access_mnvi(mfile *mf, int method, struct tools_open_mnvi *reg);    // set only
int reg_access_mnvia(mfile *mf, int method, struct tools_open_mnvia *reg);  // set only
int reg_access_nvqgc(mfile *mf, int method, struct tools_open_nvqgc *reg);  // get only
int reg_access_nvdi(mfile *mf, int method, struct tools_open_nvdi *reg);    // set only
int reg_access_nvia(mfile *mf, int method, struct tools_open_nvia *reg);    // set only
int reg_access_nvqc(mfile *mf, int method, struct tools_open_nvqc *reg);    // get only
int reg_access_nvda(mfile *mf, int method, struct tools_open_nvda *reg);
// Get only. The device's register status goes to the caller's word (which the caller
// initialises), also when the result is 0.
int reg_access_mnvgn(mfile *mf, int method, struct tools_open_mnvgn *reg, int *reg_status);
int reg_access_mgnle(mfile *mf, int method, struct tools_open_mgnle *reg, int *reg_status);

// Flash and firmware component registers.
int reg_access_mfba(mfile *mf, int method, struct register_access_mfba *reg);
int reg_access_mfbe(mfile *mf, int method, struct register_access_mfbe *reg);
int reg_access_mfpa(mfile *mf, int method, struct register_access_mfpa *reg);
int reg_access_mfpa_ext(mfile *mf, int method, struct tools_open_mfpa *reg);
int reg_access_mfmc(mfile *mf, int method, struct tools_open_mfmc *reg);
int reg_access_mfai(mfile *mf, int method, struct ovkfw_register_mfai *reg);  // set only
int reg_access_mirc(mfile *mf, int method, struct tools_open_mirc_reg *reg);
int reg_access_mcda(mfile *mf, int method, struct reg_access_hca_mcda_reg *reg);
int reg_access_mcc(mfile *mf, int method, struct reg_access_hca_mcc_reg *reg);
int reg_access_mcqs(mfile *mf, int method, struct reg_access_hca_mcqs_reg *reg);
int reg_access_mcdd(mfile *mf, int method, struct tools_open_mcdd_reg *reg);
// The data travels outside the record: data_size bytes from and to the caller's reg->data
// (when set), copied back only when both the access and the register status succeed.
int reg_access_mcqi(mfile *mf, int method, struct reg_access_hca_mcqi_reg *reg);

// Registers whose union member is chosen by another field of the record: the generated
// layouts pack and unpack the union through one default member only.
void reg_access_ricnt_unpack_union(struct trevain_ricnt *reg, const uint8_t *buff);
void reg_access_ppcnt_unpack_union(struct trevain_ppcnt_reg *reg, const uint8_t *buff);
void reg_access_strs_stop_toggle_pack_union(const struct reg_access_hca_strs_stop_toggle_reg *reg,
                                            uint8_t *buff);
void reg_access_strs_mini_flow_pack_union(const struct reg_access_hca_strs_mini_flow_reg *reg, uint8_t *buff);
