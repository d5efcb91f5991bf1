// Dictionary numbers of the run's data blocks, recorded by initialisation.
#pragma once

namespace saopt::driver {

struct BlockHandles {
  int dvar = 0;     // ndv x maxdes reals: column j holds design j
  int iwk = 0;      // leniwk integers: the optimizer's integer work space
  int conval = 0;   // ncon1 + 2 ndv reals, zero-filled: constraint values
  int wk = 0;       // lenwk reals: the optimizer's real work space
  int histry = 0;   // 2 x maxdes reals: (objective, largest constraint) per design
  int ifail = 0;    // ncoeff integers: per-coefficient fit failure flags
  int weight = 0;   // maxdes reals: fit weight of each design
  int value = 0;    // maxdes x nresp reals: row i holds the responses of design i
  int dvarla = 0;   // ndv reals: lower move limits
  int dvarua = 0;   // ndv reals: upper move limits
  int h = 0;        // ncoeff^2 reals: normal-equation matrix
  int coeff = 0;    // ncoeff x nresp x 2 reals: surface coefficients
  int rspapp = 0;   // nresp x 2 reals: predicted responses
  int iactiv = 0;   // 2 x ndv integers: move-limit states
  int dvmove = 0;   // 2 x ndv reals: (move fraction, smallest move)
  int iapprx = 0;   // nresp integers: surface kind used per response
  int dvscal = 0;   // ndv reals: scale factors
  int fsphere = 0;  // (ndv+1)(ndv^2+10) reals: failure spheres
};

}  // namespace saopt::driver
